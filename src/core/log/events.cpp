#include "core/log/events.hpp"

#include "core/browsers/display_path.hpp"
#include "core/companion/status.hpp"
#include "core/identity.hpp"

namespace brenvik_hub::log_event {

std::string start(std::string_view system, std::string_view web_engine, bool hidden)
{
    return "start: " + std::string(identity::product_name) + " " + std::string(identity::version) + ", " +
           std::string(system.empty() ? "unknown system" : system) + ", " +
           std::string(web_engine.empty() ? "web engine unknown" : web_engine) + (hidden ? ", --hidden" : "");
}

std::string tray_registered()
{
    return "tray icon registered";
}

std::string tray_failed(std::string_view message)
{
    return "tray icon failed: " + std::string(message);
}

std::string companion_launched(const std::filesystem::path& program, std::uint32_t pid)
{
    return "companion launched: " + display_path(program) + ", pid " + std::to_string(pid);
}

std::string companion_launch_failed(std::string_view message)
{
    return "companion launch failed: " + std::string(message);
}

std::string companion_ended(std::uint32_t pid, std::optional<std::uint32_t> code)
{
    std::string text = "companion ended: pid " + std::to_string(pid) + ", ";
    if (!code) {
        return text + "exit status unknown";
    }
#ifndef _WIN32
    // The keeper reports a companion ended by signal N as 128 + N, as shells do.
    constexpr std::uint32_t signal_base = 128;
    constexpr std::uint32_t last_signal = 64;
    if (*code > signal_base && *code <= signal_base + last_signal) {
        return text + "signal " + std::to_string(*code - signal_base);
    }
#endif
    return text + "exit code " + std::to_string(*code);
}

std::string state_changed(std::optional<CompanionState> from, CompanionState to,
                          const std::optional<std::string>& error)
{
    std::string text = "state: ";
    if (from) {
        text += std::string(to_string(*from)) + " -> ";
    }
    text += to_string(to);
    if (error) {
        text += " (" + *error + ")";
    }
    return text;
}

std::string foreign_owner(std::string_view message)
{
    return "port held by another account: " + std::string(message);
}

std::string command_failed(std::string_view command, std::string_view message)
{
    return "command " + std::string(command) + " failed: " + std::string(message);
}

std::string quit(std::string_view how)
{
    return "quit: " + std::string(how);
}

} // namespace brenvik_hub::log_event
