#include "core/tray_name.hpp"

#include "core/companion/status.hpp"
#include "core/identity.hpp"

namespace brenvik_hub {

std::string tray_description(CompanionState state)
{
    std::string_view words = "Companion is off";
    switch (state) {
    case CompanionState::Running:
        words = "Companion is ready";
        break;
    case CompanionState::External:
        words = "Companion is running";
        break;
    case CompanionState::Starting:
        words = "Starting companion";
        break;
    case CompanionState::Error:
        words = "Companion needs attention";
        break;
    case CompanionState::Stopped:
        break;
    }
    return std::string(identity::product_name) + ", " + std::string(words);
}

} // namespace brenvik_hub
