#include "os/termination.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace brenvik_hub::os {

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Made before main, so a signal handler never has to make it. Once written it stays readable:
// every wait, present and later, wakes on it.
const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

void note() noexcept
{
    if (!requested.exchange(true) && wake >= 0) {
        const std::uint64_t one = 1;
        // write() is safe in a signal handler; a full counter is already readable, so a refused
        // write leaves nothing to do.
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }
}

extern "C" void note_request(int /*signal*/)
{
    note();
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

void request_termination() noexcept
{
    note();
}

bool termination_requested() noexcept
{
    return requested.load();
}

std::intptr_t termination_wake() noexcept
{
    return wake;
}

} // namespace brenvik_hub::os
