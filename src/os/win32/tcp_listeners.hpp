#pragma once

// Windows-only: the system's TCP table of listeners with their owning processes.

#include "os/port_owner.hpp"

#include <windows.h>

#include <vector>

namespace brenvik_hub::os::win32 {

struct ListenerRow {
    ListenAddress address = ListenAddress::Loopback;
    // 0 where the system does not say which process owns the socket.
    DWORD pid = 0;
};

// The listeners on port bound to 127.0.0.1, ::ffff:127.0.0.1 or a wildcard address, from both
// families' tables; empty when the tables cannot be read.
[[nodiscard]] std::vector<ListenerRow> loopback_listeners(std::uint16_t port);

// Whose the process is: its account against this user's, else its session against this one's.
[[nodiscard]] PortOwner owner_of_process(DWORD pid);

} // namespace brenvik_hub::os::win32
