// The probe's socket against Winsock listeners of the test's own on 127.0.0.1, port 0.

#include "core/companion/probe.hpp"
#include "os/port_owner.hpp"
#include "os/tcp.hpp"
#include "os/termination.hpp"
#include "os/win32/handle.hpp"
#include "os/win32/tcp_listeners.hpp"
#include "support.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace brenvik_hub::testing {
namespace {

std::span<const std::byte> bytes_of(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// A listening socket on an ephemeral loopback port; answer() serves one connection.
class Listener {
public:
    Listener()
    {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_socket, 4), 0);
        int length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ::ntohs(address.sin_port);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener()
    {
        close();
        if (m_server.joinable()) {
            m_server.join();
        }
        ::WSACleanup();
    }

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    void close()
    {
        if (m_socket != INVALID_SOCKET) {
            ::closesocket(m_socket);
            m_socket = INVALID_SOCKET;
        }
    }

    // Accepts one connection on a thread of its own and hands it to work, then closes it.
    template <class Work> void serve(Work work)
    {
        m_server = std::thread([this, work = std::move(work)] {
            const SOCKET peer = ::accept(m_socket, nullptr, nullptr);
            if (peer == INVALID_SOCKET) {
                return;
            }
            work(peer);
            ::shutdown(peer, SD_BOTH);
            ::closesocket(peer);
        });
    }

    // Reads the request, sends reply, and closes, or keeps the connection open until release().
    void answer(std::string reply, bool keep_open = false)
    {
        serve([this, reply = std::move(reply), keep_open](SOCKET peer) {
            std::array<char, 1024> request{};
            std::string received;
            while (received.find("\r\n\r\n") == std::string::npos) {
                const int got = ::recv(peer, request.data(), static_cast<int>(request.size()), 0);
                if (got <= 0) {
                    break;
                }
                received.append(request.data(), static_cast<std::size_t>(got));
            }
            m_request = received;
            ::send(peer, reply.data(), static_cast<int>(reply.size()), 0);
            m_answered.store(true);
            while (keep_open && !m_release.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void release() { m_release.store(true); }
    // The request has been read and the reply sent.
    [[nodiscard]] bool answered() const { return m_answered.load(); }
    void join()
    {
        if (m_server.joinable()) {
            m_server.join();
        }
    }
    [[nodiscard]] const std::string& request() const { return m_request; }

private:
    SOCKET m_socket = INVALID_SOCKET;
    std::uint16_t m_port = 0;
    std::thread m_server;
    std::string m_request;
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_answered{false};
};

TEST(TcpConnection, SendsAndReceivesUntilThePeerCloses)
{
    Listener listener;
    listener.answer("hello from the listener");
    auto connection = os::TcpConnection::connect_loopback(listener.port(), std::chrono::milliseconds(600));
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    ASSERT_TRUE(connection->set_timeouts(std::chrono::milliseconds(5000), std::chrono::milliseconds(1000)).has_value());
    ASSERT_TRUE(connection->send_all(bytes_of("GET / HTTP/1.1\r\n\r\n")).has_value());
    std::string received;
    std::array<std::byte, 7> buffer{};
    for (;;) {
        auto got = connection->receive(buffer);
        ASSERT_TRUE(got.has_value()) << got.error().text();
        if (*got == 0) {
            break;
        }
        received.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    listener.join();
    EXPECT_EQ(received, "hello from the listener");
    EXPECT_EQ(listener.request(), "GET / HTTP/1.1\r\n\r\n");
}

// The refusal ends the connect however long its limit (the test's own limit catches a wait for
// the whole of it) and is reported as a refusal.
TEST(TcpConnection, RefusedWhenNothingListens)
{
    std::uint16_t port = 0;
    {
        Listener closed;
        port = closed.port();
    }
    auto connection = os::TcpConnection::connect_loopback(port, std::chrono::minutes(5));
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().code, WSAECONNREFUSED) << connection.error().text();
}

TEST(TcpConnection, ReceiveEndsAtTheTimeoutWhenThePeerStaysSilent)
{
    Listener listener;
    listener.answer("", true);
    auto connection = os::TcpConnection::connect_loopback(listener.port(), std::chrono::milliseconds(600));
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    ASSERT_TRUE(connection->set_timeouts(std::chrono::milliseconds(200), std::chrono::milliseconds(200)).has_value());
    ASSERT_TRUE(connection->send_all(bytes_of("GET /health HTTP/1.1\r\n\r\n")).has_value());
    std::array<std::byte, 16> buffer{};
    auto got = connection->receive(buffer);
    listener.release();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code, WSAETIMEDOUT) << got.error().text();
}

TEST(TcpConnection, ChildrenDoNotInheritTheSocket)
{
    Listener listener;
    // The peer learns that the hub closed the connection only if no child holds the socket too.
    std::atomic<int> peer_saw{-2};
    listener.serve([&](SOCKET peer) {
        const DWORD limit = 5000;
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
        char byte = 0;
        peer_saw.store(::recv(peer, &byte, 1, 0));
    });
    auto connected = os::TcpConnection::connect_loopback(listener.port(), std::chrono::milliseconds(600));
    ASSERT_TRUE(connected.has_value()) << connected.error().text();
    std::optional<os::TcpConnection> connection(std::move(*connected));

    // A child started by an ordinary, inheriting launch while the socket is open.
    std::wstring command_line = L"\"" + child_program().wstring() + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &information));
    const os::win32::UniqueHandle child(information.hProcess);
    const os::win32::UniqueHandle thread(information.hThread);

    connection.reset();
    listener.join();
    ::TerminateProcess(child.get(), 1);
    ::WaitForSingleObject(child.get(), INFINITE);
    EXPECT_EQ(peer_saw.load(), 0) << "the connection stayed open after the hub closed it";
}

// A quit while page calls probe companions that answer part of a head and then stay silent: the
// probes in flight give up at once, however long their limits, and later ones connect to
// nothing. The request is for the whole process and never withdrawn, so it is made in a child
// process of its own.
TEST(ProbeHealthDeathTest, TerminationEndsProbesInFlightWhateverTheirLimits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        constexpr ProbeLimits patient{std::chrono::milliseconds(600), std::chrono::milliseconds(1000),
                                      std::chrono::hours(1), 64 * 1024};
        Listener first;
        Listener second;
        first.answer("HTTP/1.1 200 OK\r\n", true);
        second.answer("", true);
        std::optional<Json> first_answer{Json()};
        std::optional<Json> second_answer{Json()};
        std::thread first_probe([&] { first_answer = probe_health(first.port(), patient); });
        std::thread second_probe([&] { second_answer = probe_health(second.port(), patient); });
        for (int tries = 0; !(first.answered() && second.answered()); ++tries) {
            if (tries == 3000) {
                std::_Exit(2);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        os::request_termination();
        // An hour's limit: only the request can end them; the test's own limit catches a hang.
        first_probe.join();
        second_probe.join();
        first.release();
        second.release();
        if (first_answer || second_answer) {
            std::_Exit(3);
        }
        Listener third;
        third.answer("HTTP/1.1 200 OK\r\n\r\n{}");
        const bool answered = probe_health(third.port(), patient).has_value();
        third.close();
        std::_Exit(answered ? 4 : 0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(ProbeHealth, ReadsTheBodyOfAHealthAnswer)
{
    Listener listener;
    listener.answer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
                    "{\"version\":\"2.3.0\",\"ytdlp\":\"2025.01.01\",\"ffmpeg\":true}");
    const auto body = probe_health(listener.port());
    listener.join();
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ((*body)["version"], "2.3.0");
    EXPECT_EQ((*body)["ffmpeg"], true);
    EXPECT_EQ(listener.request(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.port()) +
                                      "\r\nConnection: close\r\n\r\n");
}

TEST(ProbeHealth, NoAnswerFromASilentListenerOrAClosedPort)
{
    Listener listener;
    listener.answer("", true);
    ProbeLimits limits;
    limits.receive = std::chrono::milliseconds(200);
    EXPECT_FALSE(probe_health(listener.port(), limits).has_value());
    listener.release();
    listener.join();
    listener.close();
    EXPECT_FALSE(probe_health(listener.port(), limits).has_value());
}

// The system's TCP table holds the test's own listener. Where it names the owning process (real
// Windows), that is this process and the owner is this user; Wine names none, and an owner that
// cannot be found refuses nothing. A port nobody listens on has no owner.
TEST(PortOwner, TheTestsOwnListenerIsNeverAnotherAccounts)
{
    std::uint16_t free = 0;
    {
        const Listener listener;
        free = listener.port();
        const auto rows = os::win32::loopback_listeners(listener.port());
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0].address, os::ListenAddress::Loopback);
        const auto owner = os::loopback_listener_owner(listener.port());
        if (rows[0].pid != 0) {
            EXPECT_EQ(rows[0].pid, ::GetCurrentProcessId());
            EXPECT_EQ(owner, os::PortOwner::ThisUser);
        } else {
            EXPECT_EQ(owner, os::PortOwner::Unknown);
        }
        EXPECT_EQ(os::win32::owner_of_process(::GetCurrentProcessId()), os::PortOwner::ThisUser);
    }
    EXPECT_TRUE(os::win32::loopback_listeners(free).empty());
    EXPECT_EQ(os::loopback_listener_owner(free), os::PortOwner::Unknown);
}

} // namespace
} // namespace brenvik_hub::testing
