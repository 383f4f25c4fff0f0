#pragma once

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace brenvik_hub {

class Hub;

// The only arguments a command takes, already checked for type before the body runs.
enum class ArgumentKind { None, EnabledBoolean, IdString };

struct CommandArguments {
    bool enabled = false;
    std::string_view id;
};

struct Command {
    std::string_view name;
    ArgumentKind arguments = ArgumentKind::None;
    std::function<Reply(Hub&, const CommandArguments&)> body;
};

// Every name the pages may call; a call matches one of these exactly or is declined.
inline constexpr std::array<std::string_view, 20> command_names{
    "companion_status_command",
    "start_companion",
    "stop_companion",
    "quit_app",
    "autostart_enabled",
    "set_autostart",
    "open_downloads_folder",
    "open_extension_setup",
    "hide_tray_menu",
    "setup_snapshot",
    "open_browser_extensions",
    "open_store_listing",
    "open_extension_folder",
    "finish_setup",
    "toast_payload",
    "dismiss_toast",
    "extension_path",
    "log_path_command",
    "open_log",
    "copy_diagnostics",
};

using CommandTable = std::vector<Command>;

// Each module adds the bodies it owns.
void add_window_commands(CommandTable& table);
void add_companion_commands(CommandTable& table);
void add_browser_setup_commands(CommandTable& table);
void add_autostart_commands(CommandTable& table);
void add_diagnostics_commands(CommandTable& table);

// The hub's twenty commands with their bodies, as each module adds them.
[[nodiscard]] CommandTable hub_commands();

class Dispatcher {
public:
    explicit Dispatcher(Hub& hub);
    // Dispatches to the given bodies: the name and argument checks stay the same whatever the
    // bodies do, which lets the fuzz target run them with bodies that touch nothing.
    Dispatcher(Hub& hub, CommandTable commands);

    // Runs the matching body synchronously. No value: the name is not a hub command.
    [[nodiscard]] std::optional<Reply> dispatch(std::string_view name, const Json& arguments) const;

private:
    Hub& m_hub;
    CommandTable m_commands;
};

// A reply from a Result-returning body: the value, or the message.
template <class T, class F> [[nodiscard]] Reply reply_from(const Result<T>& result, F&& to_json_value)
{
    if (!result) {
        return std::unexpected(result.error().message);
    }
    return std::forward<F>(to_json_value)(*result);
}

} // namespace brenvik_hub
