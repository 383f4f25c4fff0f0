/*
 * Installs one signal handler that only sets a flag, which termination_requested lets waiting code
 * poll.
 */
#include "os/termination.hpp"

#include <atomic>
#include <csignal>

namespace brenvik_hub::os {

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void note_request(int /*signal*/)
{
    requested.store(true);
}

} // namespace

void note_termination_requests()
{
    // The flags stay zero, without SA_RESTART, so a signal interrupts a blocking poll with EINTR.
    struct sigaction action {};
    action.sa_handler = &note_request;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool termination_requested() noexcept
{
    return requested.load();
}

} // namespace brenvik_hub::os
