#pragma once

#include "os/os_error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brenvik_hub::os {

// A blocking IPv4 TCP connection that child processes never inherit. Once the hub is ending
// (os::request_termination, termination.hpp) no connection is made and every wait below ends
// at once with a cancellation error, however long its limit: a quit never waits for a slow peer.
class TcpConnection {
public:
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // Connects to 127.0.0.1:port without blocking longer than timeout.
    [[nodiscard]] static OsResult<TcpConnection> connect_loopback(std::uint16_t port,
                                                                  std::chrono::milliseconds timeout);

    [[nodiscard]] OsResult<void> set_timeouts(std::chrono::milliseconds receive, std::chrono::milliseconds send);
    // Repeats partial sends until every byte is written.
    [[nodiscard]] OsResult<void> send_all(std::span<const std::byte> bytes);
    // Asks that wait_readable not report received bytes before `bytes` of them are waiting or
    // the peer has ended the connection, so a reader that wants everything up to the end wakes
    // once rather than once for the answer and again for the end. Best effort: where the system
    // has no such mark (Windows), nothing changes and wait_readable reports any byte.
    [[nodiscard]] OsResult<void> set_receive_low_mark(std::size_t bytes);
    // Waits up to timeout for something to receive (or the peer's end): false when nothing came.
    [[nodiscard]] OsResult<bool> wait_readable(std::chrono::milliseconds timeout);
    // One receive call; 0 means the peer shut the connection down.
    [[nodiscard]] OsResult<std::size_t> receive(std::span<std::byte> buffer);

private:
    explicit TcpConnection(std::intptr_t socket) noexcept;
    std::intptr_t m_socket = -1;
};

} // namespace brenvik_hub::os
