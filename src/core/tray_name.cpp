#include "core/tray_name.hpp"

#include "core/companion/status.hpp"
#include "core/identity.hpp"
#include "core/texts/texts.hpp"

namespace brenvik_hub {

std::string tray_description(CompanionState state)
{
    const std::string key = "trayicon.state." + std::string(to_string(state));
    return texts::format("trayicon.description", {{"product", identity::product_name}, {"state", texts::text(key)}});
}

} // namespace brenvik_hub
