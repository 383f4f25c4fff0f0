#pragma once

#include <sys/types.h>
#include <vector>

namespace brenvik_hub::os::posix {

// Kills the process group led by root (an unreaped child of the caller) and every process
// descended from root or from a group member, including those that left the group. root itself
// is stopped, not killed.
void kill_process_tree(pid_t root);

// The processes whose parent is parent, from /proc (zombies included).
std::vector<pid_t> children_of(pid_t parent);

} // namespace brenvik_hub::os::posix
