#include "core/command_line/answers.hpp"

#include "core/app_state.hpp"
#include "core/diagnostics/diagnostics.hpp"
#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/texts/texts.hpp"

namespace brenvik_hub {

namespace {

CompanionStatus status_from_json(const Json& json)
{
    CompanionStatus status;
    const std::string state = json.value("state", "stopped");
    for (const auto candidate : {CompanionState::Stopped, CompanionState::External, CompanionState::Starting,
                                 CompanionState::Running, CompanionState::Error}) {
        if (to_string(candidate) == state) {
            status.state = candidate;
        }
    }
    if (const auto version = json.find("version"); version != json.end() && version->is_string()) {
        status.version = version->get<std::string>();
    }
    if (const auto error = json.find("error"); error != json.end() && error->is_string()) {
        status.error = error->get<std::string>();
    }
    return status;
}

LaunchAnswer printed(std::string out, int code = 0)
{
    LaunchAnswer answer;
    answer.code = code;
    answer.out = std::move(out);
    return answer;
}

LaunchAnswer failure(std::string_view message)
{
    LaunchAnswer answer;
    answer.code = 1;
    answer.err = texts::localize(message) + "\n";
    return answer;
}

LaunchAnswer status_answer(const Json& json, bool as_json)
{
    const auto status = status_from_json(json);
    return printed((as_json ? json.dump() : state_line(status)) + "\n", exit_code_for(status.state));
}

} // namespace

std::string state_line(const CompanionStatus& status)
{
    const std::string key = "cli.state." + std::string(to_string(status.state));
    const std::string_view state = texts::text(key);
    if (status.error) {
        return texts::format("cli.state_with_error", {{"state", state}, {"error", texts::localize(*status.error)}});
    }
    if (status.version) {
        return texts::format("cli.state_with_version", {{"state", state}, {"version", *status.version}});
    }
    return std::string(state);
}

int exit_code_for(CompanionState state)
{
    switch (state) {
    case CompanionState::Running:
    case CompanionState::External:
        return 0;
    case CompanionState::Stopped:
    case CompanionState::Starting:
        return 3;
    case CompanionState::Error:
        return 1;
    }
    return 1;
}

LaunchAnswer answer_error(std::string_view message, int code)
{
    auto answer = failure(message);
    answer.code = code;
    return answer;
}

LaunchAnswer answer_in_hub(Hub& hub, const CommandLine& line)
{
    const Dispatcher dispatcher(hub);
    const auto run = [&](std::string_view name) {
        return dispatcher.dispatch(name, Json::object()).value_or(std::unexpected(std::string("unknown command")));
    };
    switch (line.request) {
    case Request::Status: {
        const auto reply = run("companion_status_command");
        return reply ? status_answer(*reply, line.json) : failure(reply.error());
    }
    case Request::StartCompanion:
    case Request::StopCompanion: {
        const auto reply = run(line.request == Request::StartCompanion ? "start_companion" : "stop_companion");
        if (!reply) {
            return failure(reply.error());
        }
        return printed(state_line(status_from_json(*reply)) + "\n");
    }
    case Request::Setup: {
        const auto reply = run("open_extension_setup");
        return reply ? LaunchAnswer{} : failure(reply.error());
    }
    case Request::Quit: {
        (void)run("quit_app");
        auto answer = printed(std::string(texts::text("cli.quit.done")) + "\n");
        answer.hub_ends = true;
        return answer;
    }
    case Request::Diagnostics:
        return printed(diagnostics_text(hub));
    case Request::Launch:
    case Request::Version:
    case Request::Help:
        break;
    }
    return {};
}

LaunchAnswer answer_without_hub(const CommandLine& line, std::uint16_t port)
{
    switch (line.request) {
    case Request::Status: {
        // Nothing of this copy's own runs and no launch failed: stopped, external or error.
        AppState state;
        return status_answer(to_json(build_status(probe_companion(port), false, state)), line.json);
    }
    case Request::Quit:
        return printed(std::string(texts::text("cli.quit.no_hub")) + "\n");
    case Request::StopCompanion:
        return printed(std::string(texts::text("cli.stop.no_hub")) + "\n");
    case Request::Diagnostics:
        return failure(texts::text("cli.diagnostics.no_hub"));
    case Request::Version:
        return printed(std::string(identity::product_name) + " " + std::string(identity::version) + "\n");
    case Request::Help:
        return printed(usage_text());
    case Request::Launch:
    case Request::StartCompanion:
    case Request::Setup:
        break;
    }
    return {};
}

bool starts_hub(Request request)
{
    return request == Request::Launch || request == Request::StartCompanion || request == Request::Setup;
}

} // namespace brenvik_hub
