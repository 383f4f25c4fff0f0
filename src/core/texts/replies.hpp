#pragma once

#include "core/shell.hpp"

namespace brenvik_hub::texts {

// A command's answer as a person reads it, in the hub's language: a failure's message, and the
// companion's error in a status record or in the setup snapshot's. The command bodies and
// hub.log keep the English ones.
[[nodiscard]] Reply localized(Reply reply);

} // namespace brenvik_hub::texts
