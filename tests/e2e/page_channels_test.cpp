// The direct channel between the page module and the threads that run page calls, over a real
// socket pair: each call is answered on its own number, unreadable and failing calls end with
// their message, a call that waits holds up no other, and a page process that goes away costs the
// other channels nothing.

#include "shell/linux/page_channels.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace brenvik_hub::linux_shell {
namespace {

using page_protocol::answer_kind;
using page_protocol::failure_kind;
using page_protocol::number_size;

struct Packet {
    std::uint64_t number = 0;
    char kind = 0;
    std::string text;
};

void send_call(int fd, std::uint64_t number, const std::string& request)
{
    std::string packet(number_size, '\0');
    std::memcpy(packet.data(), &number, number_size);
    packet += request;
    ASSERT_EQ(::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
}

std::optional<Packet> receive(int fd)
{
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, 5000) != 1) {
        return std::nullopt;
    }
    std::string buffer(65536, '\0');
    const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (received <= static_cast<ssize_t>(number_size)) {
        return std::nullopt;
    }
    Packet packet;
    std::memcpy(&packet.number, buffer.data(), number_size);
    packet.kind = buffer[number_size];
    packet.text = buffer.substr(number_size + 1, static_cast<std::size_t>(received) - number_size - 1);
    return packet;
}

class PageChannelsTest : public ::testing::Test {
protected:
    PageChannelsTest()
    {
        m_calls.set_handler([this](std::string_view name, const Json& arguments) -> std::optional<Reply> {
            if (name == "echo") {
                return Reply(arguments);
            }
            if (name == "refuse") {
                return Reply(std::unexpected(std::string("Refused.")));
            }
            if (name == "hold") {
                // Until "release" comes, or long enough for the test to fail without it.
                const bool released = m_released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                return Reply(Json(released ? "held" : "never released"));
            }
            if (name == "release") {
                m_release.set_value();
                return Reply(Json("released"));
            }
            return std::nullopt;
        });
    }
    ~PageChannelsTest() override
    {
        m_channels.shut_down();
        m_calls.shut_down();
    }

    int open()
    {
        auto end = m_channels.open();
        EXPECT_TRUE(end.has_value());
        return end.value_or(-1);
    }

    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    shell_common::PageCalls m_calls;
    PageChannels m_channels{m_calls};
};

TEST_F(PageChannelsTest, AnswersEachCallOnItsOwnNumber)
{
    const int fd = open();
    send_call(fd, 7, R"({"id":1,"name":"echo","args":{"word":"seven"}})");
    send_call(fd, 9, R"({"id":2,"name":"refuse","args":{}})");
    send_call(fd, 11, R"({"name":"echo"})");
    send_call(fd, 13, R"({"id":3,"name":"nothing","args":{}})");
    std::map<std::uint64_t, Packet> answers;
    for (int index = 0; index < 4; ++index) {
        auto packet = receive(fd);
        ASSERT_TRUE(packet.has_value());
        answers[packet->number] = *packet;
    }
    EXPECT_EQ(answers[7].kind, answer_kind);
    EXPECT_EQ(Json::parse(answers[7].text), Json::parse(R"({"id":1,"ok":true,"value":{"word":"seven"}})"));
    EXPECT_EQ(answers[9].kind, answer_kind);
    EXPECT_EQ(Json::parse(answers[9].text), Json::parse(R"({"id":2,"ok":false,"error":"Refused."})"));
    // Without an id the bridge cannot find the call: the failure comes on the channel's number.
    EXPECT_EQ(answers[11].kind, failure_kind);
    EXPECT_EQ(answers[11].text, "The hub could not read that call.");
    EXPECT_EQ(Json::parse(answers[13].text)["error"], "Unknown command: nothing");
    ::close(fd);
}

TEST_F(PageChannelsTest, ACallThatWaitsHoldsUpNoOtherOnItsChannel)
{
    const int fd = open();
    send_call(fd, 1, R"({"id":1,"name":"hold","args":{}})");
    send_call(fd, 2, R"({"id":2,"name":"release","args":{}})");
    // "release" was served while "hold" waited, or "hold" never saw it. Which answer is written
    // first once "hold" is let go is up to the two threads.
    std::map<std::uint64_t, Json> answers;
    for (int index = 0; index < 2; ++index) {
        const auto packet = receive(fd);
        ASSERT_TRUE(packet.has_value());
        answers[packet->number] = Json::parse(packet->text)["value"];
    }
    EXPECT_EQ(answers[1], "held");
    EXPECT_EQ(answers[2], "released");
    ::close(fd);
}

TEST_F(PageChannelsTest, APageProcessThatGoesAwayLeavesTheOthersServed)
{
    const int gone = open();
    const int kept = open();
    send_call(gone, 1, R"({"id":1,"name":"echo","args":1})");
    ::close(gone);
    const int later = open();
    for (const int fd : {kept, later}) {
        send_call(fd, 5, R"({"id":5,"name":"echo","args":5})");
        const auto packet = receive(fd);
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(packet->number, 5U);
        EXPECT_EQ(Json::parse(packet->text)["value"], 5);
    }
    ::close(kept);
    ::close(later);
}

TEST_F(PageChannelsTest, StopsWithChannelsOpenClosesThemAndOpensNoMore)
{
    const int served = open();
    send_call(served, 1, R"({"id":1,"name":"echo","args":1})");
    ASSERT_TRUE(receive(served).has_value());
    const int fresh = open(); // perhaps not yet taken up by the reader
    m_channels.shut_down();
    EXPECT_FALSE(m_channels.open().has_value());
    // The module sees its channel end (and fails what waits on it) instead of waiting for ever.
    for (const int fd : {served, fresh}) {
        pollfd watched{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&watched, 1, 5000), 1);
        EXPECT_NE(watched.revents & POLLHUP, 0);
        ::close(fd);
    }
}

} // namespace
} // namespace brenvik_hub::linux_shell
