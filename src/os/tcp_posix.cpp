#include "os/tcp.hpp"

#include "os/termination.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>

namespace brenvik_hub::os {

namespace {

int fd_of(std::intptr_t socket)
{
    return static_cast<int>(socket);
}

// Splits the duration into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and
// 500000 us.
timeval to_timeval(std::chrono::milliseconds duration)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return value;
}

// Polls the socket for events together with the termination wake-up. ECANCELED once the hub is
// ending, false when nothing came within the time, true when the socket is ready.
OsResult<bool> poll_unless_ending(int fd, short events, std::chrono::milliseconds timeout)
{
    const int wake = static_cast<int>(termination_wake());
    std::array<pollfd, 2> waiting{{{fd, events, 0}, {wake, POLLIN, 0}}};
    const nfds_t count = wake >= 0 ? 2 : 1;
    const int ready =
        ::poll(waiting.data(), count, static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 0, INT_MAX)));
    if (termination_requested()) {
        return std::unexpected(OsError{ECANCELED});
    }
    if (ready < 0) {
        // A signal is the caller's cue to look at why it waits: it reads as nothing yet.
        if (errno == EINTR) {
            return false;
        }
        return std::unexpected(last_os_error());
    }
    return ready > 0 && waiting[0].revents != 0;
}

// Waits for a non-blocking connect to finish; the deadline holds across interruptions.
OsResult<void> await_connect(int fd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::unexpected(OsError{ETIMEDOUT});
        }
        const auto ready = poll_unless_ending(fd, POLLOUT, left);
        if (!ready) {
            return std::unexpected(ready.error());
        }
        if (!*ready) {
            continue;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return std::unexpected(last_os_error());
        }
        if (error != 0) {
            return std::unexpected(OsError{error});
        }
        return {};
    }
}

} // namespace

TcpConnection::TcpConnection(std::intptr_t socket) noexcept : m_socket(socket)
{
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : m_socket(std::exchange(other.m_socket, -1))
{
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept
{
    // Without this check a self-move would close the socket the object is meant to keep.
    if (this != &other) {
        if (m_socket >= 0) {
            (void)::close(fd_of(m_socket));
        }
        m_socket = std::exchange(other.m_socket, -1);
    }
    return *this;
}

TcpConnection::~TcpConnection()
{
    if (m_socket >= 0) {
        (void)::close(fd_of(m_socket));
    }
}

OsResult<TcpConnection> TcpConnection::connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout)
{
    if (termination_requested()) {
        return std::unexpected(OsError{ECANCELED});
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    TcpConnection connection(fd);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes the generic type
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            return std::unexpected(last_os_error());
        }
        if (auto connected = await_connect(fd, timeout); !connected) {
            return std::unexpected(connected.error());
        }
    }
    // Back to blocking: the send and receive timeouts bound every later call.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(last_os_error());
    }
    return connection;
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the connection's state
OsResult<void> TcpConnection::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send)
{
    const timeval receive_limit = to_timeval(receive);
    const timeval send_limit = to_timeval(send);
    // The options are set one after the other: if the second fails, the new receive limit stays in
    // force.
    if (::setsockopt(fd_of(m_socket), SOL_SOCKET, SO_RCVTIMEO, &receive_limit, sizeof receive_limit) != 0 ||
        ::setsockopt(fd_of(m_socket), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the connection's state
OsResult<void> TcpConnection::set_receive_low_mark(std::size_t bytes)
{
    // The system caps the mark at half the receive buffer; a larger request is not an error.
    const int mark = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(bytes, 1), INT_MAX));
    if (::setsockopt(fd_of(m_socket), SOL_SOCKET, SO_RCVLOWAT, &mark, sizeof mark) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the connection's state
OsResult<void> TcpConnection::send_all(std::span<const std::byte> bytes)
{
    // Empty input succeeds without a system call.
    while (!bytes.empty()) {
        // A peer that went away must not raise SIGPIPE in the hub.
        const ssize_t sent = ::send(fd_of(m_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An expired send timeout also ends here, as EAGAIN or EWOULDBLOCK. Earlier parts may
            // already be sent, and the caller does not learn how many bytes went out.
            return std::unexpected(last_os_error());
        }
        // Drops what was accepted: if 4 of 10 bytes were sent, the next round offers the remaining
        // 6.
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it acts on the connection
OsResult<bool> TcpConnection::wait_readable(std::chrono::milliseconds timeout)
{
    return poll_unless_ending(fd_of(m_socket), POLLIN, timeout);
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the connection's state
OsResult<std::size_t> TcpConnection::receive(std::span<std::byte> buffer)
{
    // Only an interrupted call is repeated; an expired receive timeout is returned as an error. An
    // empty buffer can also yield 0, which then looks like the peer's end.
    for (;;) {
        const ssize_t got = ::recv(fd_of(m_socket), buffer.data(), buffer.size(), 0);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

} // namespace brenvik_hub::os
