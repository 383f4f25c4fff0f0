#include "os/termination.hpp"

#include <windows.h>

#include <atomic>

namespace brenvik_hub::os {

namespace {

std::atomic<bool> requested{false};

// A manual-reset event that is never reset: every wait, present and later, sees it signalled.
// It lives as long as the process.
HANDLE const wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);

} // namespace

// Windows asks a program to end through its windows' messages, which the event loop reads; its
// way out notes the request.
void note_termination_requests()
{
}

void request_termination() noexcept
{
    if (!requested.exchange(true) && wake != nullptr) {
        SetEvent(wake);
    }
}

bool termination_requested() noexcept
{
    return requested.load();
}

std::intptr_t termination_wake() noexcept
{
    return wake != nullptr ? reinterpret_cast<std::intptr_t>(wake) : -1;
}

} // namespace brenvik_hub::os
