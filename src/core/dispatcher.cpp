#include "core/dispatcher.hpp"

#include "core/companion/stop.hpp"
#include "core/hub.hpp"
#include "core/log/events.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace brenvik_hub {

namespace {

void add_quit_command(CommandTable& table)
{
    table.push_back({"quit_app", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         hub.log().write(log_event::quit("Quit"));
                         end_own_companion(hub);
                         hub.shell().exit(0);
                         return Json(nullptr);
                     }});
}

std::string argument_error(std::string_view argument, std::string_view command, std::string_view expected)
{
    return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) + "`: expected " +
           std::string(expected);
}

} // namespace

CommandTable hub_commands()
{
    CommandTable commands;
    add_window_commands(commands);
    add_companion_commands(commands);
    add_browser_setup_commands(commands);
    add_autostart_commands(commands);
    add_diagnostics_commands(commands);
    add_quit_command(commands);
    return commands;
}

Dispatcher::Dispatcher(Hub& hub) : Dispatcher(hub, hub_commands())
{
}

Dispatcher::Dispatcher(Hub& hub, CommandTable commands) : m_hub(hub), m_commands(std::move(commands))
{
}

std::optional<Reply> Dispatcher::dispatch(std::string_view name, const Json& arguments) const
{
    const auto known = std::ranges::find(command_names, name) != command_names.end();
    const auto command = std::ranges::find(m_commands, name, &Command::name);
    if (!known || command == m_commands.end()) {
        return std::nullopt;
    }

    CommandArguments parsed;
    const auto member = [&](std::string_view key) -> const Json* {
        if (!arguments.is_object()) {
            return nullptr;
        }
        const auto found = arguments.find(key);
        return found == arguments.end() ? nullptr : &*found;
    };
    switch (command->arguments) {
    case ArgumentKind::None:
        break;
    case ArgumentKind::EnabledBoolean: {
        const Json* enabled = member("enabled");
        if (enabled == nullptr || !enabled->is_boolean()) {
            return std::unexpected(argument_error("enabled", name, "a boolean"));
        }
        parsed.enabled = enabled->get<bool>();
        break;
    }
    case ArgumentKind::IdString: {
        const Json* id = member("id");
        if (id == nullptr || !id->is_string()) {
            return std::unexpected(argument_error("id", name, "a string"));
        }
        parsed.id = id->get_ref<const std::string&>();
        break;
    }
    }
    auto reply = command->body(m_hub, parsed);
    if (!reply) {
        m_hub.log().write(log_event::command_failed(name, reply.error()));
    }
    return reply;
}

} // namespace brenvik_hub
