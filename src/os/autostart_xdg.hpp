#pragma once

// The Linux autostart facility: an XDG autostart entry. Declared apart from autostart.hpp because
// only the XDG back-end has these.

#include "os/autostart.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub::os {

// The entry's file name inside the autostart folder: the application identifier.
inline constexpr std::string_view autostart_entry_name = "com.corvane.stable.desktop";

// The facility on a given autostart folder (make_autostart uses $XDG_CONFIG_HOME/autostart,
// or ~/.config/autostart).
[[nodiscard]] std::unique_ptr<AutostartFacility> make_xdg_autostart(AutostartSettings settings,
                                                                    std::filesystem::path autostart_folder);

namespace desktop_entry {

// The Exec value of a program with its arguments as it is written in the file: the program always
// quoted, an argument quoted when it holds a reserved character, then the string escapes applied
// (so a literal backslash inside quotes takes four).
[[nodiscard]] std::string exec_value(std::string_view program, std::span<const std::string> arguments);

// A string value (such as TryExec) as it is written in the file: backslash, line break, tab and
// carriage return escaped, and a space at either end written as \s so that readers do not trim it.
[[nodiscard]] std::string string_value(std::string_view text);

// The text of a string value as written in the file, its escapes resolved.
[[nodiscard]] std::string unescape(std::string_view value);

// The arguments of an Exec value as written in the file; none when a quote is left open.
[[nodiscard]] std::optional<std::vector<std::string>> split_exec(std::string_view value);

// The keys of the [Desktop Entry] group, values with their string escapes still in place. Fails
// with a text on bytes that are not UTF-8, on a line that is neither a group, a key, a comment
// nor blank, and when the group is missing.
[[nodiscard]] std::expected<std::map<std::string, std::string, std::less<>>, std::string> parse(std::string_view text);

// True unless the user turned the entry off in the desktop's startup settings (Hidden=true or
// X-GNOME-Autostart-enabled=false).
[[nodiscard]] bool is_switched_on(const std::map<std::string, std::string, std::less<>>& keys);

} // namespace desktop_entry

} // namespace brenvik_hub::os
