/*
 * Words the events of the hub's log. Each function only builds and returns a string, and the
 * caller writes it, as Hub::note_state and Dispatcher::dispatch do. duration_text gives the waits
 * in tray_refused and trying_again_in the same form.
 */
#include "core/log/events.hpp"

#include "core/browsers/display_path.hpp"
#include "core/companion/status.hpp"
#include "core/identity.hpp"

namespace brenvik_hub::log_event {

std::string start(std::string_view system, std::string_view web_engine, bool hidden)
{
    // An empty system or web engine gets a wording of its own, so the fields keep their places in
    // the line.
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

namespace {

std::string duration_text(std::chrono::milliseconds time)
{
    constexpr long long per_second = 1000;
    constexpr long long per_minute = 60 * per_second;
    const long long count = time.count();
    // Takes the largest unit that divides the time evenly, so nothing is rounded: 120000 gives "2
    // min", 90000 "90 s", 1500 "1500 ms" and 0 "0 ms".
    if (count >= per_minute && count % per_minute == 0) {
        return std::to_string(count / per_minute) + " min";
    }
    if (count >= per_second && count % per_second == 0) {
        return std::to_string(count / per_second) + " s";
    }
    return std::to_string(count) + " ms";
}

} // namespace

std::string tray_refused(std::string_view message, int more, std::chrono::milliseconds every)
{
    // With 10 more tries and 2000 ms between them the line ends "trying again every 2 s, 10 more
    // times".
    return "tray icon refused: " + std::string(message) + "; trying again every " + duration_text(every) + ", " +
           std::to_string(more) + " more times";
}

std::string tray_added_after(int tries)
{
    return "tray icon added after " + std::to_string(tries) + " tries";
}

std::string tray_added_again()
{
    return "tray icon added again after the taskbar restarted";
}

std::string tray_not_added_again(std::string_view message)
{
    return "tray icon not added again after the taskbar restarted: " + std::string(message);
}

std::string tray_fallback(std::string_view why)
{
    return "tray icon: " + std::string(why) + "; the XEmbed icon stands in";
}

std::string tray_registered_again()
{
    return "tray icon registered again with the StatusNotifierWatcher";
}

std::string tray_not_registered_again(std::string_view message)
{
    return "tray icon not registered with the StatusNotifierWatcher: " + std::string(message);
}

std::string web_engine_failed(std::string_view what, std::string_view next)
{
    // The second part can be the text of trying_again_in: a pause of 4000 ms ends the line with ";
    // trying again in 4 s".
    return "web engine failed: " + std::string(what) + "; " + std::string(next);
}

std::string web_engine_gave_up(std::string_view why)
{
    return "web engine gave up: " + std::string(why);
}

std::string web_engine_recovered(std::string_view how)
{
    return "web engine recovered: " + std::string(how);
}

std::string web_engine_update(std::string_view version)
{
    return "web engine update: " + std::string(version.empty() ? "a new runtime" : version) +
           " is taken up, the views are made anew";
}

std::string trying_again_in(std::chrono::milliseconds pause)
{
    return "trying again in " + duration_text(pause);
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
    // A missing code is kept apart from 0, which would read as a normal exit.
    if (!code) {
        return text + "exit status unknown";
    }
#ifndef _WIN32
    // The keeper reports a companion ended by signal N as 128 + N, as shells do.
    constexpr std::uint32_t signal_base = 128;
    constexpr std::uint32_t last_signal = 64;
    // 129 to 192 read as signals: 137 gives "signal 9", while 128 and 193 stay exit codes. A
    // companion that itself exits with 137 can't be told from one ended by signal 9.
    if (*code > signal_base && *code <= signal_base + last_signal) {
        return text + "signal " + std::to_string(*code - signal_base);
    }
#endif
    // The code is printed as unsigned decimal, so a Windows status such as 0xC0000005 appears as
    // 3221225477.
    return text + "exit code " + std::to_string(*code);
}

std::string state_changed(std::optional<CompanionState> from, CompanionState to,
                          const std::optional<std::string>& error)
{
    std::string text = "state: ";
    // The first state has nothing before it, so the arrow is left out; a later change with an
    // error reads "state: A -> B (error)".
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
    // The argument tells the ways of ending apart: the quit_app command passes "Quit",
    // Hub::note_end "the hub ends".
    return "quit: " + std::string(how);
}

} // namespace brenvik_hub::log_event
