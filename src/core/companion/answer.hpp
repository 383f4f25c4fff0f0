#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brenvik_hub {

// What the companion's port gave a probe. The port is one for the whole computer: on a computer
// shared between accounts, the companion answering there may be another account's, whose state,
// extension and downloads are not this user's.
struct CompanionAnswer {
    // The health body of a companion this user may use.
    std::optional<Json> health;
    // Instead, what to tell the user when another account holds the port; its answer is dropped.
    std::optional<std::string> refusal;

    [[nodiscard]] bool answered() const { return health.has_value() || refusal.has_value(); }
};

// probe_health, and when something answered, who holds the port. An owner that cannot be found
// counts as this user's: nothing is refused on a guess.
[[nodiscard]] CompanionAnswer probe_companion(std::uint16_t port);

// The error state's message while another account holds the port.
[[nodiscard]] std::string other_account_message(std::uint16_t port);

} // namespace brenvik_hub
