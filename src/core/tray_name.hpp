#pragma once

#include <string>

namespace brenvik_hub {

enum class CompanionState;

// What a screen reader says for the tray icon beyond its name, the product's: the companion's
// state in the popup's own words ("Corvane Stable, Companion is ready").
[[nodiscard]] std::string tray_description(CompanionState state);

} // namespace brenvik_hub
