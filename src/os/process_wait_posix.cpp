#include "os/process_wait.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace brenvik_hub::os {

bool wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit)
{
    // A pidfd becomes readable when the process ends, whoever its parent is.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        return errno == ESRCH;
    }
    pollfd ended{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ended, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return ready > 0;
}

} // namespace brenvik_hub::os
