#include "core/command_line/options.hpp"

#include "core/identity.hpp"
#include "core/texts/texts.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace brenvik_hub {

namespace {

struct Option {
    std::string_view name;
    Request request;
    std::string_view help; // its text's key in the catalogues
};

constexpr std::array<Option, 8> options{{
    {"--status", Request::Status, "cli.usage.option.status"},
    {"--quit", Request::Quit, "cli.usage.option.quit"},
    {"--start-companion", Request::StartCompanion, "cli.usage.option.start-companion"},
    {"--stop-companion", Request::StopCompanion, "cli.usage.option.stop-companion"},
    {"--setup", Request::Setup, "cli.usage.option.setup"},
    {"--diagnostics", Request::Diagnostics, "cli.usage.option.diagnostics"},
    {"--version", Request::Version, "cli.usage.option.version"},
    {"--help", Request::Help, "cli.usage.option.help"},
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
            return fail(texts::format("cli.error.unknown_option", {{"argument", argument}}));
        }
        if (requested && option->request != line.request) {
            return fail(texts::format("cli.error.one_request", {{"argument", argument}}));
        }
        requested = true;
        line.request = option->request;
    }
    if (line.json && line.request != Request::Status) {
        return fail(std::string(texts::text("cli.error.json_without_status")));
    }
    return line;
}

std::string usage_text()
{
    // Appended piece by piece: GCC 12 at -O3 takes `"..." + std::string` here for an overlapping copy.
    std::string text = texts::format("cli.usage.line", {{"program", identity::executable_name}});
    text.append("\n\n").append(texts::text("cli.usage.about")).append("\n\n");
    for (const auto& option : options) {
        // The names are ASCII, so their size is the width they take in a terminal.
        std::string name(option.name);
        if (option.request == Request::Status) {
            name.append(" [--json]");
        }
        name.resize(std::max<std::size_t>(name.size() + 2, 22), ' ');
        text.append("  ").append(name).append(texts::text(option.help)).append("\n");
    }
    text.append("\n").append(texts::text("cli.usage.closing")).append("\n");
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
