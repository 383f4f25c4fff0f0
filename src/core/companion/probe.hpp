#pragma once

#include "core/json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brenvik_hub {

inline constexpr std::string_view companion_host = "127.0.0.1";
inline constexpr std::uint16_t companion_port = 8765;

struct ProbeLimits {
    std::chrono::milliseconds connect{600};
    std::chrono::milliseconds send{1000};
    std::chrono::milliseconds receive{1500};               // for sending and receiving together
    std::size_t max_answer_bytes = std::size_t{64} * 1024; // a larger answer counts as no answer
};

// GET /health on 127.0.0.1:port. The parsed body of a 200 answer, whatever its JSON type, or
// nothing: every failure (no listener, timeout, non-200, malformed answer) is no answer.
[[nodiscard]] std::optional<Json> probe_health(std::uint16_t port, const ProbeLimits& limits = {});

// The answer rules on raw bytes as received up to the end of the connection.
[[nodiscard]] std::optional<Json> parse_health_answer(std::string_view answer);

} // namespace brenvik_hub
