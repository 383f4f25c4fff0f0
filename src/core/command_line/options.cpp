#include "core/command_line/options.hpp"

#include "core/identity.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace brenvik_hub {

namespace {

struct Option {
    std::string_view name;
    Request request;
    std::string_view help;
};

constexpr std::array<Option, 8> options{{
    {"--status", Request::Status,
     "print the companion's state; exit 0 running or external, 3 stopped or starting, 1 error"},
    {"--quit", Request::Quit, "end the running hub as its Quit does (its companion stopped) and wait for it"},
    {"--start-companion", Request::StartCompanion, "start the companion"},
    {"--stop-companion", Request::StopCompanion, "stop the companion the hub started"},
    {"--setup", Request::Setup, "show the setup window"},
    {"--diagnostics", Request::Diagnostics, "print what \"Copy diagnostics\" copies"},
    {"--version", Request::Version, "print the version"},
    {"--help", Request::Help, "print this help"},
}};

} // namespace

Result<CommandLine> parse_command_line(std::span<const std::string> arguments)
{
    CommandLine line;
    bool requested = false;
    for (const auto& argument : arguments) {
        if (argument == hidden_argument) {
            line.hidden = true;
            continue;
        }
        if (argument == "--json") {
            line.json = true;
            continue;
        }
        const auto option = std::ranges::find(options, std::string_view(argument), &Option::name);
        if (option == options.end()) {
            return fail("unknown option: " + argument);
        }
        if (requested && option->request != line.request) {
            return fail("only one request at a time: " + argument);
        }
        requested = true;
        line.request = option->request;
    }
    if (line.json && line.request != Request::Status) {
        return fail("--json goes with --status only");
    }
    return line;
}

std::string usage_text()
{
    std::string text = "Usage: " + std::string(identity::executable_name) + " [--hidden | OPTION]\n\n" +
                       "Without an option the hub starts in the notification area, or a running hub shows\n" +
                       "its setup window when setup is not finished; --hidden starts it without that window.\n\n";
    for (const auto& option : options) {
        std::string name(option.name);
        if (option.request == Request::Status) {
            name += " [--json]";
        }
        name.resize(std::max<std::size_t>(name.size() + 2, 22), ' ');
        text += "  " + name + std::string(option.help) + "\n";
    }
    text += "\nA running hub answers each option; without one, --status probes the companion itself\n"
            "and --quit has nothing to quit.\n";
    return text;
}

bool is_handed_over_request(Request request)
{
    switch (request) {
    case Request::Status:
    case Request::Quit:
    case Request::StartCompanion:
    case Request::StopCompanion:
    case Request::Setup:
    case Request::Diagnostics:
        return true;
    case Request::Launch:
    case Request::Version:
    case Request::Help:
        return false;
    }
    return false;
}

} // namespace brenvik_hub
