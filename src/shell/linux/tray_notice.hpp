#pragma once

#include <filesystem>

namespace brenvik_hub::linux_shell {

// The marker in the hub's data folder that records that the user was told about a desktop
// without any tray.
inline constexpr const char* no_tray_marker = "no-tray-noted";

// Tells the user, in a window of its own, that this desktop shows no tray icons, how the hub is
// reached meanwhile and what gives the desktop a tray; only once per data folder (the marker
// above), so later starts on the same desktop stay quiet. An empty folder: told each time. Call
// on the UI thread.
void tell_once_there_is_no_tray(const std::filesystem::path& data_folder);

} // namespace brenvik_hub::linux_shell
