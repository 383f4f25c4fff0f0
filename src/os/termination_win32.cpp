#include "os/termination.hpp"

namespace brenvik_hub::os {

// Windows asks a program to end through its windows' messages, which the event loop reads.
void note_termination_requests()
{
}

bool termination_requested() noexcept
{
    return false;
}

} // namespace brenvik_hub::os
