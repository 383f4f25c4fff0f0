#include "core/companion/status.hpp"

#include "core/hub.hpp"
#include "core/log/events.hpp"

namespace brenvik_hub {

namespace {

std::optional<std::string> string_member(const Json& body, std::string_view key)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

Json nullable(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

std::string_view to_string(CompanionState state)
{
    switch (state) {
    case CompanionState::Stopped:
        return "stopped";
    case CompanionState::External:
        return "external";
    case CompanionState::Starting:
        return "starting";
    case CompanionState::Running:
        return "running";
    case CompanionState::Error:
        return "error";
    }
    return "stopped";
}

Json to_json(const CompanionStatus& status)
{
    Json json = Json::object();
    json["state"] = to_string(status.state);
    json["version"] = nullable(status.version);
    json["ytdlp"] = nullable(status.ytdlp);
    json["ffmpeg"] = status.ffmpeg ? Json(*status.ffmpeg) : Json(nullptr);
    json["error"] = nullable(status.error);
    return json;
}

CompanionStatus build_status(const CompanionAnswer& answer, bool own_process_alive, AppState& state)
{
    CompanionStatus status;
    if (answer.refusal) {
        status.state = CompanionState::Error;
        status.error = *answer.refusal;
        return status;
    }
    const auto& probe = answer.health;
    if (own_process_alive) {
        status.state = probe ? CompanionState::Running : CompanionState::Starting;
    } else if (probe) {
        status.state = CompanionState::External;
    } else {
        // A broken lock reads as no recorded error.
        if (auto error = state.companion_error.lock(); error && **error) {
            status.state = CompanionState::Error;
            status.error = **error;
        }
        return status;
    }
    if (probe && probe->is_object()) {
        status.version = string_member(*probe, "version");
        status.ytdlp = string_member(*probe, "ytdlp");
        if (const auto ffmpeg = probe->find("ffmpeg"); ffmpeg != probe->end() && ffmpeg->is_boolean()) {
            status.ffmpeg = ffmpeg->get<bool>();
        }
    }
    return status;
}

CompanionStatus companion_status(Hub& hub)
{
    const auto answer = probe_companion(hub.config().companion_port);
    bool alive = false;
    if (auto child = hub.state().companion_child.lock()) {
        if (auto& record = **child) {
            // A failed question keeps the record and counts the process alive.
            const bool exited = record->has_exited().value_or(false);
            if (exited) {
                hub.log().write(log_event::companion_ended(record->id(), record->exit_code()));
                record.reset();
            }
            alive = !exited;
        }
    }
    auto status = build_status(answer, alive, hub.state());
    hub.note_state(status.state, status.error, answer.refusal.has_value());
    return status;
}

} // namespace brenvik_hub
