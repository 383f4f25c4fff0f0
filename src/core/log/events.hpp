#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub {

enum class CompanionState;

// The text of each event the hub's log records, after its time. Kept in one place so that the
// log reads the same wherever an event happens.
namespace log_event {

[[nodiscard]] std::string start(std::string_view system, std::string_view web_engine, bool hidden);
[[nodiscard]] std::string tray_registered();
[[nodiscard]] std::string tray_failed(std::string_view message);
// The shells' tray icon over time: the taskbar refusing it at first (tried again `more` times,
// one try every `every`), the tries it took, the icon added again after the taskbar restarted,
// and where no StatusNotifierWatcher holds it, the XEmbed icon standing in.
[[nodiscard]] std::string tray_refused(std::string_view message, int more, std::chrono::milliseconds every);
[[nodiscard]] std::string tray_added_after(int tries);
[[nodiscard]] std::string tray_added_again();
[[nodiscard]] std::string tray_not_added_again(std::string_view message);
[[nodiscard]] std::string tray_fallback(std::string_view why);
[[nodiscard]] std::string tray_registered_again();
[[nodiscard]] std::string tray_not_registered_again(std::string_view message);
// The web engine: what failed and what the shell does next, giving up, the pages back after a
// failure, and an updated runtime taken up.
[[nodiscard]] std::string web_engine_failed(std::string_view what, std::string_view next);
[[nodiscard]] std::string web_engine_gave_up(std::string_view why);
[[nodiscard]] std::string web_engine_recovered(std::string_view how);
[[nodiscard]] std::string web_engine_update(std::string_view version);
// "trying again in 4 s" (whole minutes or seconds where it is, else milliseconds), for web_engine_failed's next.
[[nodiscard]] std::string trying_again_in(std::chrono::milliseconds pause);
[[nodiscard]] std::string companion_launched(const std::filesystem::path& program, std::uint32_t pid);
[[nodiscard]] std::string companion_launch_failed(std::string_view message);
// code: the process's exit code as the OS layer reads it (on Linux 128 + N for signal N).
[[nodiscard]] std::string companion_ended(std::uint32_t pid, std::optional<std::uint32_t> code);
// from: none for the first state the hub computes.
[[nodiscard]] std::string state_changed(std::optional<CompanionState> from, CompanionState to,
                                        const std::optional<std::string>& error);
[[nodiscard]] std::string foreign_owner(std::string_view message);
[[nodiscard]] std::string command_failed(std::string_view command, std::string_view message);
[[nodiscard]] std::string quit(std::string_view how);

} // namespace log_event

} // namespace brenvik_hub
