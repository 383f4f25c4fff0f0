#pragma once

#include <cstdint>

namespace brenvik_hub::os {

// The hub is ending. A termination request (SIGTERM, SIGINT, SIGHUP) that arrives while the
// event loop cannot run yet (the start-up probe and launch block it for up to seconds) is
// noted here, and the hub's own way out (Quit, a watched signal, the end of the session) notes
// it too before it stops the companion. From then on every wait of a loopback connection gives
// up at once and no new connection is made, so neither the start-up hook nor a page call that
// is probing a slow companion holds the quit. Once the event loop watches the signals itself,
// it takes them over. A request is never withdrawn.
void note_termination_requests();

// Notes a request from any thread.
void request_termination() noexcept;

[[nodiscard]] bool termination_requested() noexcept;

// What a wait watches besides its socket: readable (Linux: a file descriptor) or signalled
// (Windows: an event handle) from the moment a termination is requested. -1 when the system
// gave no such object; a wait then sees the request only when it looks at the flag.
[[nodiscard]] std::intptr_t termination_wake() noexcept;

} // namespace brenvik_hub::os
