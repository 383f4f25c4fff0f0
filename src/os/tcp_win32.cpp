#include "os/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace brenvik_hub::os {

namespace {

SOCKET socket_of(std::intptr_t value)
{
    return static_cast<SOCKET>(value);
}

std::unexpected<OsError> socket_error()
{
    return std::unexpected(OsError{::WSAGetLastError()});
}

// Winsock is started once for the life of the process and never cleaned up: other threads may
// still hold sockets while the process ends.
OsResult<void> start_winsock()
{
    static const int started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        return std::unexpected(OsError{started});
    }
    return {};
}

void close_socket(std::intptr_t value)
{
    if (value != -1) {
        ::closesocket(socket_of(value));
    }
}

OsResult<void> set_blocking(SOCKET socket, bool blocking)
{
    u_long non_blocking = blocking ? 0 : 1;
    // The request code has the top bit set; the function takes it as a signed long.
    if (::ioctlsocket(socket, static_cast<long>(FIONBIO), &non_blocking) != 0) {
        return socket_error();
    }
    return {};
}

// Waits for a non-blocking connect: writable means connected, the exception set carries a
// refusal.
OsResult<void> await_connect(SOCKET socket, std::chrono::milliseconds timeout)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    const auto milliseconds = std::max<std::chrono::milliseconds::rep>(timeout.count(), 0);
    timeval limit{};
    limit.tv_sec = static_cast<long>(milliseconds / 1000);
    limit.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == SOCKET_ERROR) {
        return socket_error();
    }
    if (ready == 0) {
        return std::unexpected(OsError{WSAETIMEDOUT});
    }
    if (FD_ISSET(socket, &failed)) {
        int error = 0;
        int length = sizeof error;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the option is returned as bytes
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
            return socket_error();
        }
        return std::unexpected(OsError{error != 0 ? error : WSAECONNREFUSED});
    }
    return {};
}

DWORD to_dword_milliseconds(std::chrono::milliseconds duration)
{
    // 0 would mean "no limit"; the shortest limit is one millisecond.
    return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 1, MAXDWORD - 1));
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
    if (this != &other) {
        close_socket(m_socket);
        m_socket = std::exchange(other.m_socket, -1);
    }
    return *this;
}

TcpConnection::~TcpConnection()
{
    close_socket(m_socket);
}

OsResult<TcpConnection> TcpConnection::connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout)
{
    if (auto started = start_winsock(); !started) {
        return std::unexpected(started.error());
    }
    // Children never inherit it: a companion started meanwhile must not keep the probe open.
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        return socket_error();
    }
    TcpConnection connection(static_cast<std::intptr_t>(socket));
    if (auto non_blocking = set_blocking(socket, false); !non_blocking) {
        return std::unexpected(non_blocking.error());
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes the generic type
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            return socket_error();
        }
        if (auto connected = await_connect(socket, timeout); !connected) {
            return std::unexpected(connected.error());
        }
    }
    // Back to blocking: the send and receive timeouts bound every later call.
    if (auto blocking = set_blocking(socket, true); !blocking) {
        return std::unexpected(blocking.error());
    }
    return connection;
}

// NOLINTNEXTLINE(readability-make-member-function-const): it acts on the connection
OsResult<void> TcpConnection::set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send)
{
    const DWORD receive_limit = to_dword_milliseconds(receive);
    const DWORD send_limit = to_dword_milliseconds(send);
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): options are passed as bytes
    if (::setsockopt(socket_of(m_socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive_limit),
                     sizeof receive_limit) != 0 ||
        ::setsockopt(socket_of(m_socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&send_limit),
                     sizeof send_limit) != 0) {
        return socket_error();
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    return {};
}

// Winsock has no receive low mark (SO_RCVLOWAT cannot be set): every byte is reported.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static): the same member on every system
OsResult<void> TcpConnection::set_receive_low_mark(std::size_t /*bytes*/)
{
    return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it acts on the connection
OsResult<void> TcpConnection::send_all(std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the API takes chars
        const int sent = ::send(socket_of(m_socket), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
        if (sent == SOCKET_ERROR) {
            return socket_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it acts on the connection
OsResult<bool> TcpConnection::wait_readable(std::chrono::milliseconds timeout)
{
    WSAPOLLFD waiting{};
    waiting.fd = socket_of(m_socket);
    waiting.events = POLLRDNORM;
    const int ready = ::WSAPoll(&waiting, 1, static_cast<INT>(std::clamp<std::int64_t>(timeout.count(), 0, INT_MAX)));
    if (ready == SOCKET_ERROR) {
        return socket_error();
    }
    return ready > 0;
}

// NOLINTNEXTLINE(readability-make-member-function-const): it acts on the connection
OsResult<std::size_t> TcpConnection::receive(std::span<std::byte> buffer)
{
    const int chunk = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the API takes chars
    const int got = ::recv(socket_of(m_socket), reinterpret_cast<char*>(buffer.data()), chunk, 0);
    if (got == SOCKET_ERROR) {
        return socket_error();
    }
    return static_cast<std::size_t>(got);
}

} // namespace brenvik_hub::os
