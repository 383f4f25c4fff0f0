#pragma once

namespace brenvik_hub::os {

// A termination request (SIGTERM, SIGINT, SIGHUP) that arrives while the event loop cannot run
// yet: the start-up probe and launch block it for up to seconds. Noted here, so that waits in
// that work give up at once and the hub ends through its usual way out. Once the event loop
// watches these signals itself, it takes them over.
void note_termination_requests();

[[nodiscard]] bool termination_requested() noexcept;

} // namespace brenvik_hub::os
