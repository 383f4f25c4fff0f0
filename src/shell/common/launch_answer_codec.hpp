#pragma once

#include "core/shell.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::shell_common {

// The running hub's answer to a second launch as both single-instance channels carry it:
// {"code", "out", "err", "ends"} and, when the hub is ending, "pid", its process id, for which the
// second copy waits.
[[nodiscard]] std::string encode_launch_answer(const LaunchAnswer& answer, std::uint32_t own_pid);

struct ReceivedAnswer {
    LaunchAnswer answer;
    std::uint32_t pid = 0; // the hub's, when it is ending; 0 otherwise
};

// No value for a record without an integer code or that is no JSON object.
[[nodiscard]] std::optional<ReceivedAnswer> decode_launch_answer(std::string_view text);

} // namespace brenvik_hub::shell_common
