#include "os/thread_name.hpp"

namespace brenvik_hub::os {

// The toolchain's headers do not declare SetThreadDescription: Windows threads stay unnamed.
void name_this_thread(const char* /*name*/) noexcept
{
}

} // namespace brenvik_hub::os
