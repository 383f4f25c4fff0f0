#include "core/companion/probe.hpp"
#include "core/fixtures/companion_support.hpp"
#include "os/termination.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace brenvik_hub {
namespace {

using namespace std::chrono_literals;
using testing::CannedListener;

constexpr ProbeLimits quick{600ms, 1000ms, 300ms, 64 * 1024};

struct AnswerCase {
    const char* name;
    std::string answer;
    std::optional<Json> expected; // nothing: no answer
};

// Test names and failure messages show the case by its name.
void PrintTo(const AnswerCase& item, std::ostream* out)
{
    *out << item.name;
}

class ProbeAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ProbeAnswers, FromARealListener)
{
    CannedListener listener(GetParam().answer);
    const auto result = probe_health(listener.port(), quick);
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(listener.last_request(), "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.port()) +
                                           "\r\nConnection: close\r\n\r\n");
}

const std::string ok_head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeAnswers,
    ::testing::Values(
        AnswerCase{"Object", ok_head + R"({"version":"1.2.3","ytdlp":"2025.01.01","ffmpeg":true})",
                   Json::parse(R"({"version":"1.2.3","ytdlp":"2025.01.01","ffmpeg":true})")},
        AnswerCase{"Http10", "HTTP/1.0 200 OK\r\n\r\n{\"version\":\"1\"}", Json::parse(R"({"version":"1"})")},
        AnswerCase{"WhitespaceAroundValue", ok_head + " \r\n\t{\"a\":1} \r\n", Json::parse(R"({"a":1})")},
        AnswerCase{"ArrayIsStillAnAnswer", ok_head + "[]", Json::array()},
        AnswerCase{"NumberIsStillAnAnswer", ok_head + "42", Json(42)},
        AnswerCase{"NotFound", "HTTP/1.1 404 Not Found\r\n\r\n{\"version\":\"1\"}", std::nullopt},
        AnswerCase{"Created", "HTTP/1.1 201 Created\r\n\r\n{}", std::nullopt},
        AnswerCase{"LowerCaseProtocol", "http/1.1 200 OK\r\n\r\n{}", std::nullopt},
        AnswerCase{"Http2StatusLine", "HTTP/2 200\r\n\r\n{}", std::nullopt},
        AnswerCase{"ShortStatusLine", "HTTP/1.1 20", std::nullopt}, AnswerCase{"EmptyBody", ok_head, std::nullopt},
        AnswerCase{"WhitespaceOnlyBody", ok_head + "  \r\n", std::nullopt},
        AnswerCase{"Chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n{\"version\":\"1.0\"}\r\n0\r\n\r\n",
                   std::nullopt},
        AnswerCase{"TwoValues", ok_head + "{} {}", std::nullopt},
        AnswerCase{"TrailingGarbage", ok_head + "{}x", std::nullopt},
        AnswerCase{"ByteOrderMark", ok_head + "\xEF\xBB\xBF{}", std::nullopt},
        AnswerCase{"NoEmptyLine", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n{}", std::nullopt},
        AnswerCase{"BareLineFeeds", "HTTP/1.1 200 OK\n\n{}", std::nullopt},
        AnswerCase{"InvalidUtf8InHeaders", "HTTP/1.1 200 OK\r\nX-Name: \xFF\r\n\r\n{}", std::nullopt},
        AnswerCase{"InvalidUtf8InBody", ok_head + "{\"version\":\"\xC0\xAF\"}", std::nullopt},
        AnswerCase{"SurrogateInBody", ok_head + "{\"version\":\"\xED\xA0\x80\"}", std::nullopt},
        AnswerCase{"Utf8Body", ok_head + "{\"version\":\"\xE2\x9C\x93 1\"}",
                   Json::parse("{\"version\":\"\xE2\x9C\x93 1\"}")},
        AnswerCase{"NulInBody", ok_head + std::string("{}\0", 3), std::nullopt}),
    [](const auto& item) { return std::string(item.param.name); });

TEST(Probe, NothingListeningIsNoAnswer)
{
    EXPECT_FALSE(probe_health(testing::free_port(), quick).has_value());
}

TEST(Probe, ConnectionKeptOpenEndsAtTheReceiveLimit)
{
    CannedListener listener(ok_head + "{}", CannedListener::AfterAnswer::KeepOpen);
    EXPECT_FALSE(probe_health(listener.port(), quick).has_value());
}

// A listener that answers "200 OK" and then sends a byte now and then, each well within the
// receive limit, must not hold the probe for as long as it drips: the whole exchange has one
// deadline.
TEST(Probe, DrippingListenerEndsAtTheReceiveLimit)
{
    CannedListener listener("HTTP/1.1 200 OK\r\n", CannedListener::AfterAnswer::Drip);
    EXPECT_FALSE(probe_health(listener.port(), quick).has_value());
    EXPECT_TRUE(testing::wait_until([&] { return listener.reader_gave_up(); }, 10s))
        << "the probe ended without closing the connection";
}

// A quit while page calls probe a companion that drips or stays silent: the probes in flight
// give up at once, however long their limits, and later ones connect to nothing. The request is
// for the whole process and never withdrawn, so it is made in a child process of its own.
TEST(ProbeDeathTest, TerminationEndsProbesInFlightWhateverTheirLimits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        constexpr ProbeLimits patient{600ms, 1000ms, 3600s, 64 * 1024};
        CannedListener dripping("HTTP/1.1 200 OK\r\n", CannedListener::AfterAnswer::Drip);
        CannedListener silent("", CannedListener::AfterAnswer::KeepOpen);
        auto first = std::async(std::launch::async, [&] { return probe_health(dripping.port(), patient); });
        auto second = std::async(std::launch::async, [&] { return probe_health(silent.port(), patient); });
        // Both probes have sent their request and wait for the rest of the answer.
        if (!testing::wait_until([&] { return !dripping.last_request().empty() && !silent.last_request().empty(); },
                                 30s)) {
            std::_Exit(2);
        }
        os::request_termination();
        // An hour's limit: only the request can end them within the minute.
        if (first.wait_for(60s) != std::future_status::ready || second.wait_for(60s) != std::future_status::ready) {
            std::_Exit(3);
        }
        if (first.get() || second.get() || probe_health(silent.port(), patient)) {
            std::_Exit(4);
        }
        if (!testing::wait_until([&] { return dripping.reader_gave_up(); }, 30s)) {
            std::_Exit(5);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST(Probe, SilentListenerEndsAtTheReceiveLimit)
{
    std::uint16_t port = 0;
    const auto socket = testing::listen_loopback(port); // the kernel completes the connect; nobody answers
    EXPECT_FALSE(probe_health(port, quick).has_value());
}

TEST(Probe, AnswerSizeLimitIsInclusive)
{
    ProbeLimits limits = quick;
    limits.max_answer_bytes = 4096;
    const std::string head = ok_head + "\"";
    const auto answer_of = [&](std::size_t total) { return head + std::string(total - head.size() - 1, 'a') + "\""; };

    CannedListener at_limit(answer_of(4096));
    EXPECT_TRUE(probe_health(at_limit.port(), limits).has_value());
    CannedListener over_limit(answer_of(4097));
    EXPECT_FALSE(probe_health(over_limit.port(), limits).has_value());
}

TEST(Probe, DefaultLimitRejectsAnswersOver64KiB)
{
    const std::string body = "\"" + std::string(70 * 1024, 'a') + "\"";
    CannedListener listener(ok_head + body);
    EXPECT_FALSE(probe_health(listener.port()).has_value());
}

// Voluntary context switches of the calling thread so far: each is a wait that blocked.
long blocking_waits()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("voluntary_ctxt_switches:")) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// A companion may send its answer in parts and close a moment later; the probe, which reads to
// the close, waits once for all of it instead of once for every part (each wake-up of an idle
// thread costs the machine far more than the probe's own work).
TEST(Probe, WaitsOnceForAnAnswerSentInParts)
{
    std::uint16_t port = 0;
    const auto listener = testing::listen_loopback(port);
    std::jthread peer([&listener] {
        const testing::Socket client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char request[1024];
        (void)::recv(client.get(), request, sizeof request, 0);
        for (const std::string_view part :
             {"HTTP/1.1 200 OK\r\n", "Content-Type: application/json\r\n", "\r\n", R"({"version":)", R"("1"})"}) {
            (void)::send(client.get(), part.data(), part.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(15ms);
        }
    });
    const long before = blocking_waits();
    const auto started = std::chrono::steady_clock::now();
    const auto answer = probe_health(port, quick);
    const auto took = std::chrono::steady_clock::now() - started;
    const long waits = blocking_waits() - before;
    EXPECT_EQ(answer, Json::parse(R"({"version":"1"})"));
    // Six without the mark (five parts and the close). With it, one wait, plus one for every
    // 100 ms that a busy machine delayed the peer, and one spare: on a loaded machine (seen under
    // ThreadSanitizer beside other builds) the connect or a page fault now and then blocks too.
    const long slices = static_cast<long>(took / 100ms);
    EXPECT_LE(waits, 2 + slices) << "the answer took " << std::chrono::duration<double, std::milli>(took).count()
                                 << " ms";
}

} // namespace
} // namespace brenvik_hub
