/*
 * Passes the name to pthreads; a failed call is ignored.
 */
#include "os/thread_name.hpp"

#include <pthread.h>

namespace brenvik_hub::os {

void name_this_thread(const char* name) noexcept
{
    (void)::pthread_setname_np(::pthread_self(), name);
}

} // namespace brenvik_hub::os
