#include "core/companion/answer.hpp"

#include "core/companion/probe.hpp"
#include "core/texts/texts.hpp"
#include "os/port_owner.hpp"

namespace brenvik_hub {

std::string other_account_message(std::uint16_t port)
{
    return texts::english("core.other_account_port", {{"port", std::to_string(port)}});
}

CompanionAnswer probe_companion(std::uint16_t port)
{
    CompanionAnswer answer{probe_health(port), std::nullopt};
    // Only an answer is looked into: a refused probe costs nothing more.
    if (answer.health && os::loopback_listener_owner(port) == os::PortOwner::OtherAccount) {
        answer.health.reset();
        answer.refusal = other_account_message(port);
    }
    return answer;
}

} // namespace brenvik_hub
