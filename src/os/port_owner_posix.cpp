#include "os/port_owner.hpp"
#include "os/socket_tables_posix.hpp"

#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace brenvik_hub::os {

namespace {

std::optional<std::string> read_table(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

PortOwner socket_tables_owner(std::span<const SocketTable> tables, std::uint32_t uid, std::uint16_t port)
{
    std::vector<Listener> listeners;
    for (const auto& table : tables) {
        const auto text = read_table(table.path);
        if (!text) {
            continue;
        }
        for (const auto& row : listeners_in_socket_table(*text, table.family, port)) {
            listeners.push_back({row.address, row.uid == uid ? PortOwner::ThisUser : PortOwner::OtherAccount});
        }
    }
    return answering_owner(listeners);
}

PortOwner loopback_listener_owner(std::uint16_t port)
{
    // The tables of the hub's own network namespace, the one its probe reached.
    static const std::array<SocketTable, 2> tables{{
        {"/proc/net/tcp", TableFamily::Ipv4},
        {"/proc/net/tcp6", TableFamily::Ipv6},
    }};
    return socket_tables_owner(tables, static_cast<std::uint32_t>(::geteuid()), port);
}

} // namespace brenvik_hub::os
