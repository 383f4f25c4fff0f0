#pragma once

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
