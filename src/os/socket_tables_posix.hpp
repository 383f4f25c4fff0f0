#pragma once

// Linux: the owner of a loopback listener from the kernel's socket tables.

#include "os/port_owner.hpp"

#include <filesystem>
#include <span>

namespace brenvik_hub::os {

struct SocketTable {
    std::filesystem::path path;
    TableFamily family = TableFamily::Ipv4;
};

// The owner of the listener on port that a connection to 127.0.0.1 reaches, judged by its uid
// against uid. A table that cannot be read adds nothing.
[[nodiscard]] PortOwner socket_tables_owner(std::span<const SocketTable> tables, std::uint32_t uid, std::uint16_t port);

} // namespace brenvik_hub::os
