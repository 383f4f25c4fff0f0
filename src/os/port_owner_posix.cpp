#include "os/port_owner.hpp"
#include "os/posix_fd.hpp"
#include "os/socket_tables_posix.hpp"

#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

namespace brenvik_hub::os {

namespace {

// A read error is an absent table: a stream would throw it from its buffer instead.
std::optional<std::string> read_table(const std::filesystem::path& path)
{
    const posix::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got == 0) {
            return text;
        }
        if (got < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (got > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
}

// Netlink records start at multiples of four bytes.
constexpr std::size_t netlink_aligned(std::size_t length)
{
    return (length + 3U) & ~std::size_t{3};
}

std::optional<ListenAddress> diag_address(const inet_diag_msg& message)
{
    const auto& words = message.id.idiag_src;
    const std::uint32_t loopback = std::bit_cast<std::uint32_t>(std::array<unsigned char, 4>{127, 0, 0, 1});
    if (message.idiag_family == AF_INET) {
        if (words[0] == loopback) {
            return ListenAddress::Loopback;
        }
        return words[0] == 0 ? std::optional(ListenAddress::AnyIpv4) : std::nullopt;
    }
    if (words[0] != 0 || words[1] != 0) {
        return std::nullopt;
    }
    if (words[2] == 0 && words[3] == 0) {
        return ListenAddress::AnyIpv6;
    }
    const std::uint32_t mapped = std::bit_cast<std::uint32_t>(std::array<unsigned char, 4>{0, 0, 0xFF, 0xFF});
    return words[2] == mapped && words[3] == loopback ? std::optional(ListenAddress::MappedLoopback) : std::nullopt;
}

// The same tables asked through the kernel's socket diagnostics for listeners alone: /proc/net/tcp
// formats every connection of the machine as text, thousands of rows on a busy one, where this
// returns the few listeners. Nothing when the kernel cannot be asked this way.
std::optional<std::vector<TableListener>> diagnosed_listeners(std::uint16_t port)
{
    const posix::Fd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket.valid()) {
        return std::nullopt;
    }
    std::vector<TableListener> listeners;
    for (const int family : {AF_INET, AF_INET6}) {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.body.sdiag_family = static_cast<std::uint8_t>(family);
        request.body.sdiag_protocol = IPPROTO_TCP;
        request.body.idiag_states = 1U << TCP_LISTEN;
        request.body.id.idiag_sport = htons(port);
        if (::send(socket.get(), &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
            return std::nullopt;
        }
        alignas(nlmsghdr) std::array<char, 8192> buffer{};
        for (bool done = false; !done;) {
            const auto got = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return std::nullopt;
            }
            const auto size = static_cast<std::size_t>(got);
            for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
                nlmsghdr header{};
                std::memcpy(&header, buffer.data() + offset, sizeof header);
                if (header.nlmsg_len < sizeof header || offset + header.nlmsg_len > size) {
                    break;
                }
                if (header.nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (header.nlmsg_type == NLMSG_ERROR) {
                    return std::nullopt;
                }
                if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                    header.nlmsg_len >= netlink_aligned(sizeof header) + sizeof(inet_diag_msg)) {
                    inet_diag_msg message{};
                    std::memcpy(&message, buffer.data() + offset + netlink_aligned(sizeof header), sizeof message);
                    const auto address = diag_address(message);
                    if (message.idiag_state == TCP_LISTEN && ntohs(message.id.idiag_sport) == port && address) {
                        listeners.push_back({*address, message.idiag_uid});
                    }
                }
                offset += netlink_aligned(header.nlmsg_len);
            }
        }
    }
    return listeners;
}

PortOwner owner_by_uid(std::span<const TableListener> rows, std::uint32_t uid)
{
    std::vector<Listener> listeners;
    listeners.reserve(rows.size());
    for (const auto& row : rows) {
        listeners.push_back({row.address, row.uid == uid ? PortOwner::ThisUser : PortOwner::OtherAccount});
    }
    return answering_owner(listeners);
}

} // namespace

PortOwner socket_tables_owner(std::span<const SocketTable> tables, std::uint32_t uid, std::uint16_t port)
{
    std::vector<TableListener> rows;
    for (const auto& table : tables) {
        if (const auto text = read_table(table.path)) {
            const auto found = listeners_in_socket_table(*text, table.family, port);
            rows.insert(rows.end(), found.begin(), found.end());
        }
    }
    return owner_by_uid(rows, uid);
}

PortOwner loopback_listener_owner(std::uint16_t port)
{
    // The tables of the hub's own network namespace, the one its probe reached.
    const auto uid = static_cast<std::uint32_t>(::geteuid());
    if (const auto rows = diagnosed_listeners(port)) {
        return owner_by_uid(*rows, uid);
    }
    static const std::array<SocketTable, 2> tables{{
        {"/proc/net/tcp", TableFamily::Ipv4},
        {"/proc/net/tcp6", TableFamily::Ipv6},
    }};
    return socket_tables_owner(tables, uid, port);
}

} // namespace brenvik_hub::os
