#include "os/tcp.hpp"

#include "os/termination.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>

#include <algorithm>
#include <array>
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

// A network event object for one wait, closed when the wait is over.
class NetworkEvent {
public:
    NetworkEvent() : m_event(::WSACreateEvent()) {}
    NetworkEvent(const NetworkEvent&) = delete;
    NetworkEvent& operator=(const NetworkEvent&) = delete;
    NetworkEvent(NetworkEvent&&) = delete;
    NetworkEvent& operator=(NetworkEvent&&) = delete;
    ~NetworkEvent()
    {
        if (m_event != WSA_INVALID_EVENT) {
            ::WSACloseEvent(m_event);
        }
    }
    [[nodiscard]] WSAEVENT get() const noexcept { return m_event; }

private:
    WSAEVENT m_event;
};

// Waits for one of the socket's network events recorded in `event` or for the hub's end,
// whichever comes first. WSAECANCELLED once the hub is ending, false when nothing came.
OsResult<bool> wait_unless_ending(WSAEVENT event, std::chrono::milliseconds timeout)
{
    const std::intptr_t wake = termination_wake();
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the OS layer hands its handles over as integers
    std::array<WSAEVENT, 2> events{event, wake != -1 ? reinterpret_cast<WSAEVENT>(wake) : WSA_INVALID_EVENT};
    const DWORD count = wake != -1 ? 2 : 1;
    const auto milliseconds = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 0, MAXDWORD - 1));
    const DWORD woken = ::WSAWaitForMultipleEvents(count, events.data(), FALSE, milliseconds, FALSE);
    if (termination_requested()) {
        return std::unexpected(OsError{WSAECANCELLED});
    }
    if (woken == WSA_WAIT_FAILED) {
        return socket_error();
    }
    return woken == WSA_WAIT_EVENT_0;
}

// Without it Windows answers a refused connection on loopback by sending the SYN again, twice,
// half a second apart, and a probe with nothing listening waits out its whole connect limit.
// Windows 8 and later know the option; where it is refused the connect behaves as before.
void ask_for_no_syn_retransmissions(SOCKET socket)
{
    TCP_INITIAL_RTO_PARAMETERS parameters{};
    parameters.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
    parameters.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
    DWORD returned = 0;
    (void)::WSAIoctl(socket, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0, &returned, nullptr,
                     nullptr);
}

// Connects without blocking longer than timeout; the event carries the connect's outcome.
OsResult<void> connect_within(SOCKET socket, const sockaddr_in& address, std::chrono::milliseconds timeout)
{
    const NetworkEvent event;
    if (event.get() == WSA_INVALID_EVENT) {
        return socket_error();
    }
    // Makes the socket non-blocking too; chosen before connect, so the outcome is never missed.
    if (::WSAEventSelect(socket, event.get(), FD_CONNECT) != 0) {
        return socket_error();
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes the generic type
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            return socket_error();
        }
        const auto woken = wait_unless_ending(event.get(), timeout);
        if (!woken) {
            return std::unexpected(woken.error());
        }
        if (!*woken) {
            return std::unexpected(OsError{WSAETIMEDOUT});
        }
        WSANETWORKEVENTS happened{};
        if (::WSAEnumNetworkEvents(socket, event.get(), &happened) != 0) {
            return socket_error();
        }
        if ((happened.lNetworkEvents & FD_CONNECT) != 0 && happened.iErrorCode[FD_CONNECT_BIT] != 0) {
            return std::unexpected(OsError{happened.iErrorCode[FD_CONNECT_BIT]});
        }
    }
    // The event's choice ends before the socket may block again.
    if (::WSAEventSelect(socket, nullptr, 0) != 0) {
        return socket_error();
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
    if (termination_requested()) {
        return std::unexpected(OsError{WSAECANCELLED});
    }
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

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ask_for_no_syn_retransmissions(socket);
    if (auto connected = connect_within(socket, address, timeout); !connected) {
        return std::unexpected(connected.error());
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
    const SOCKET socket = socket_of(m_socket);
    if (termination_requested()) {
        return std::unexpected(OsError{WSAECANCELLED});
    }
    // What is already there needs no event.
    WSAPOLLFD waiting{};
    waiting.fd = socket;
    waiting.events = POLLRDNORM;
    const int ready = ::WSAPoll(&waiting, 1, 0);
    if (ready == SOCKET_ERROR) {
        return socket_error();
    }
    if (ready > 0 || timeout.count() <= 0) {
        return ready > 0;
    }
    const NetworkEvent event;
    if (event.get() == WSA_INVALID_EVENT) {
        return socket_error();
    }
    // Bytes or an end that came since the poll are recorded at once.
    if (::WSAEventSelect(socket, event.get(), FD_READ | FD_CLOSE) != 0) {
        return socket_error();
    }
    const auto woken = wait_unless_ending(event.get(), timeout);
    // Back to a blocking socket without a choice of events, for the receive that follows.
    const bool restored = ::WSAEventSelect(socket, nullptr, 0) == 0 && set_blocking(socket, true).has_value();
    if (!woken) {
        return std::unexpected(woken.error());
    }
    if (!restored) {
        return socket_error();
    }
    return *woken;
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
