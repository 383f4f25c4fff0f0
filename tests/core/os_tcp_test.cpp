// The loopback connection's receive low mark: a wait ends at the peer's close rather than at its
// first bytes, and every byte is still read.

#include "core/fixtures/companion_support.hpp"
#include "os/tcp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <future>

namespace brenvik_hub {
namespace {

using namespace std::chrono_literals;

TEST(TcpConnection, LowMarkHoldsTheWaitUntilThePeerClosesAndKeepsEveryByte)
{
    std::uint16_t port = 0;
    const auto listener = testing::listen_loopback(port);
    std::promise<void> close_now;
    std::jthread peer([&listener, closing = close_now.get_future()] {
        const testing::Socket client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        (void)::send(client.get(), "part", 4, MSG_NOSIGNAL);
        closing.wait();
    });
    auto connection = os::TcpConnection::connect_loopback(port, 5000ms);
    ASSERT_TRUE(connection.has_value());
    const auto ready = [&](std::chrono::milliseconds limit) {
        const auto answer = connection->wait_readable(limit);
        return answer.has_value() && *answer;
    };

    // Without a mark the first byte counts: the four bytes are there.
    ASSERT_TRUE(ready(10s));
    // With a mark above them and the peer still connected there is nothing to report.
    ASSERT_TRUE(connection->set_receive_low_mark(8192).has_value());
    EXPECT_FALSE(ready(300ms));
    // The peer's close ends the wait, with the bytes below the mark still to read.
    close_now.set_value();
    EXPECT_TRUE(ready(10s));
    std::array<std::byte, 8192> buffer{};
    const auto first = connection->receive(buffer);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, 4U);
    const auto end = connection->receive(buffer);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, 0U);
}

} // namespace
} // namespace brenvik_hub
