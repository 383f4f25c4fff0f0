#pragma once

#include "core/companion/answer.hpp"
#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub {

class Hub;
struct AppState;

enum class CompanionState { Stopped, External, Starting, Running, Error };

[[nodiscard]] std::string_view to_string(CompanionState state);

struct CompanionStatus {
    CompanionState state = CompanionState::Stopped;
    std::optional<std::string> version;
    std::optional<std::string> ytdlp;
    std::optional<bool> ffmpeg;
    std::optional<std::string> error;

    bool operator==(const CompanionStatus&) const = default;
};

// {"state", "version", "ytdlp", "ffmpeg", "error"}, all always present, in that order.
[[nodiscard]] Json to_json(const CompanionStatus& status);

// Derives the status from what the port answered, whether the hub's own process is alive, and the
// recorded start-up launch error. A port held by another account is an error whatever else holds.
[[nodiscard]] CompanionStatus build_status(const CompanionAnswer& answer, bool own_process_alive, AppState& state);

// Probes afresh and checks the own process; never fails.
[[nodiscard]] CompanionStatus companion_status(Hub& hub);

} // namespace brenvik_hub
