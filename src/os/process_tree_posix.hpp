#pragma once

#include <sys/types.h>

namespace brenvik_hub::os::posix {

// Kills the process group led by root (an unreaped child of the caller) and every process
// descended from root or from a group member, including those that left the group. root itself
// is stopped, not killed.
void kill_process_tree(pid_t root);

} // namespace brenvik_hub::os::posix
