#pragma once

// What the hub's spawn and the keeper tell each other through the start-up channel (a pipe).

namespace brenvik_hub::os::posix {

// The keeper's file name; it is installed beside the hub executable.
inline constexpr const char* keeper_name = "brenvik-keeper";

// One record on the channel, written whole (it is far below the pipe's atomic size). A record
// with a non-zero error says why a start failed; one with a process id names the started
// companion. End of file with no error record means the companion's program was executed.
struct StartReport {
    int error = 0;
    int pid = 0;
};

} // namespace brenvik_hub::os::posix
