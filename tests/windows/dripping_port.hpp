#pragma once

// A stranger on a loopback port that takes every connection, reads the request, answers the
// start of a head and then one byte a second: a companion that answers slowly. Each connection
// is served in turn; the listener notes when the first one came and when its peer closed it.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace brenvik_hub::testing {

class DrippingPort {
public:
    using Clock = std::chrono::steady_clock;

    explicit DrippingPort(std::uint16_t port)
    {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BOOL exclusive = TRUE;
        ::setsockopt(m_socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        m_listening = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_socket, 8) == 0;
        if (m_listening) {
            m_server = std::thread([this] { serve(); });
        }
    }
    DrippingPort(const DrippingPort&) = delete;
    DrippingPort& operator=(const DrippingPort&) = delete;
    DrippingPort(DrippingPort&&) = delete;
    DrippingPort& operator=(DrippingPort&&) = delete;
    ~DrippingPort()
    {
        m_stopping.store(true);
        ::closesocket(m_socket);
        if (m_server.joinable()) {
            m_server.join();
        }
        ::WSACleanup();
    }

    [[nodiscard]] bool listening() const noexcept { return m_listening; }
    [[nodiscard]] int connections() const noexcept { return m_connections.load(); }
    // From the first connection's acceptance to its peer's close; nothing while it is open.
    [[nodiscard]] std::optional<std::chrono::milliseconds> first_held_for() const
    {
        if (!m_first_closed.load()) {
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_first_closed_at - m_first_accepted_at);
    }
    // When the first connection's peer closed it, once it has.
    [[nodiscard]] std::optional<Clock::time_point> first_closed_at() const
    {
        return m_first_closed.load() ? std::optional(m_first_closed_at) : std::nullopt;
    }

private:
    void serve()
    {
        while (!m_stopping.load()) {
            const SOCKET peer = ::accept(m_socket, nullptr, nullptr);
            if (peer == INVALID_SOCKET) {
                return;
            }
            const bool first = m_connections.fetch_add(1) == 0;
            if (first) {
                m_first_accepted_at = Clock::now();
            }
            drip(peer, first);
            ::closesocket(peer);
        }
    }

    // Until the peer closes (or the listener stops).
    void drip(SOCKET peer, bool first)
    {
        char request[1024];
        if (::recv(peer, request, sizeof request, 0) <= 0) {
            note_closed(first);
            return;
        }
        const char head[] = "HTTP/1.1 200 OK\r\n";
        ::send(peer, head, sizeof head - 1, 0);
        auto next_byte = Clock::now() + std::chrono::seconds(1);
        while (!m_stopping.load()) {
            WSAPOLLFD waiting{};
            waiting.fd = peer;
            waiting.events = POLLRDNORM;
            // Short steps, so that the close is seen within a few milliseconds.
            if (::WSAPoll(&waiting, 1, 5) > 0) {
                if (::recv(peer, request, sizeof request, 0) <= 0) {
                    note_closed(first);
                    return;
                }
            }
            if (Clock::now() >= next_byte) {
                ::send(peer, " ", 1, 0);
                next_byte += std::chrono::seconds(1);
            }
        }
    }

    void note_closed(bool first)
    {
        if (first) {
            m_first_closed_at = Clock::now();
            m_first_closed.store(true);
        }
    }

    SOCKET m_socket = INVALID_SOCKET;
    bool m_listening = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    Clock::time_point m_first_accepted_at{};
    Clock::time_point m_first_closed_at{};
    std::atomic<bool> m_first_closed{false};
    std::thread m_server;
};

} // namespace brenvik_hub::testing
