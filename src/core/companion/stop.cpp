#include "core/companion/stop.hpp"

#include "core/hub.hpp"
#include "core/log/events.hpp"

namespace brenvik_hub {

void end_own_companion(Hub& hub)
{
    if (auto child = hub.state().companion_child.lock()) {
        // The slot is empty from here on, whatever the kill achieves.
        if (auto record = std::exchange(**child, std::nullopt)) {
            record->end_tree();
            record->terminate();
            // A termination that was refused (access denied) leaves the process running: the
            // record goes all the same, and the stop, a quit or the page call that asked for it
            // is not held up for ever; the log then reads its exit status as unknown.
            (void)record->wait_for(companion_end_limit);
            hub.log().write(log_event::companion_ended(record->id(), record->exit_code()));
        }
    }
}

CompanionStatus stop_companion(Hub& hub)
{
    end_own_companion(hub);
    return companion_status(hub);
}

} // namespace brenvik_hub
