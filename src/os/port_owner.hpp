#pragma once

// Which account holds the socket that answers on a loopback port. The companion's port is one for
// the whole computer, so on a computer shared between accounts the answer may come from another
// account's companion.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brenvik_hub::os {

enum class PortOwner { ThisUser, OtherAccount, Unknown };

// The address a listener is bound to, from the one a connection to 127.0.0.1 reaches first to
// the one it reaches last: the system gives the connection to the most specific listener.
enum class ListenAddress { Loopback, MappedLoopback, AnyIpv4, AnyIpv6 };

struct Listener {
    ListenAddress address = ListenAddress::Loopback;
    PortOwner owner = PortOwner::Unknown;
};

// The owner of the listener a connection to 127.0.0.1 reaches, from every listener on the port:
// only the most specific address counts; another account there wins over this user, and no
// listener or only unknown owners give Unknown.
[[nodiscard]] PortOwner answering_owner(std::span<const Listener> listeners);

// Who holds the listening socket on 127.0.0.1:port (or on the wildcard address). Unknown where
// the system's tables cannot be read or name no such listener.
[[nodiscard]] PortOwner loopback_listener_owner(std::uint16_t port);

// --- Linux: the kernel's socket tables (/proc/net/tcp and /proc/net/tcp6) ---

enum class TableFamily { Ipv4, Ipv6 };

struct TableListener {
    ListenAddress address = ListenAddress::Loopback;
    std::uint32_t uid = 0;
};

// The listeners on port in one table's text, bound to 127.0.0.1, ::ffff:127.0.0.1 or a wildcard
// address. Rows in any other state than listening, on other addresses or malformed are skipped.
[[nodiscard]] std::vector<TableListener> listeners_in_socket_table(std::string_view text, TableFamily family,
                                                                   std::uint16_t port);

// --- Windows: a listener's owning process ---

// The owner of a process from what could be learnt of it: whether its account is this user's
// (when its token could be read) and its session (when that could be read).
[[nodiscard]] PortOwner process_owner(std::optional<bool> same_account, std::optional<std::uint32_t> session,
                                      std::uint32_t own_session);

} // namespace brenvik_hub::os
