#include "core/companion/status.hpp"
#include "core/diagnostics/diagnostics.hpp"
#include "core/diagnostics/redaction.hpp"
#include "core/dispatcher.hpp"
#include "core/log/hub_log.hpp"
#include "hub_fixture.hpp"
#include "support/files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brenvik_hub {
namespace {

using ::testing::HasSubstr;
using testing::HubFixture;
using ::testing::Not;
using testing::write_file;

struct UrlCase {
    const char* line;
    const char* redacted;
};

class HostsOnly : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HostsOnly, KeepsTheHostOfEveryAddressAndNothingElseOfIt)
{
    EXPECT_EQ(hosts_only(GetParam().line), GetParam().redacted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostsOnly,
    ::testing::Values(UrlCase{"[job 7] preparing https://video.example/watch?v=abc&t=1 as \"My holiday.mp4\"",
                              "[job 7] preparing video.example as \"My holiday.mp4\""},
                      UrlCase{"GET http://user:secret@cdn.example:8443/a/b.mp4#x done", "GET cdn.example done"},
                      UrlCase{"two: https://a.example/x https://b.example/y", "two: a.example b.example"},
                      UrlCase{"ipv6 http://[::1]:8765/health", "ipv6 [::1]"},
                      UrlCase{"quoted 'https://q.example/p?q=1'", "quoted 'q.example'"},
                      UrlCase{"no address here: 3 jobs", "no address here: 3 jobs"},
                      UrlCase{"odd ://nothing and 1://x", "odd ://nothing and 1://x"},
                      UrlCase{"at the end https://e.example", "at the end e.example"}));

TEST(LastLines, CountsFromTheEnd)
{
    EXPECT_EQ(last_lines("a\nb\nc\n", 2), "b\nc\n");
    EXPECT_EQ(last_lines("a\nb\nc", 2), "b\nc");
    EXPECT_EQ(last_lines("a\nb\n", 5), "a\nb\n");
    EXPECT_EQ(last_lines("", 3), "");
    EXPECT_EQ(last_lines("a\n", 0), "");
}

struct DiagnosticsHub : HubFixture {
    DiagnosticsHub()
    {
        std::filesystem::create_directories(*shell.data);
        hub.log().open(*shell.data);
    }
};

TEST(Diagnostics, HoldsTheRecordsAndTheLogsEndsWithoutAnyAddressPath)
{
    DiagnosticsHub f;
    std::string companion;
    for (int i = 0; i < 30; ++i) {
        companion += "[job " + std::to_string(i) + "] preparing https://site" + std::to_string(i) +
                     ".example/watch?v=secret" + std::to_string(i) + "\n";
    }
    write_file(*f.shell.data / "companion.log", companion);
    // Logged before the events, so that the state line is not among the last 40.
    (void)companion_status(f.hub);
    for (int i = 0; i < 50; ++i) {
        f.hub.log().write("event " + std::to_string(i));
    }

    const auto text = diagnostics_text(f.hub);
    EXPECT_THAT(text, HasSubstr("Corvane Stable 4.1.1"));
    EXPECT_THAT(text, HasSubstr("Web engine: Test engine 1.0\n"));
    EXPECT_THAT(text, HasSubstr("Companion status: {\"state\":\"stopped\""));
    EXPECT_THAT(text, HasSubstr("Extension: not connected, version none\n"));
    EXPECT_THAT(text, HasSubstr("Start at log-on: "));
    EXPECT_THAT(text, HasSubstr("Browsers: "));
    EXPECT_THAT(text, Not(HasSubstr("/usr/")));
    // The last 40 lines of hub.log, the last 20 of companion.log, every address cut to its host.
    EXPECT_THAT(text, HasSubstr(" event 49\n"));
    EXPECT_THAT(text, HasSubstr(" event 10\n"));
    EXPECT_THAT(text, Not(HasSubstr(" event 9\n")));
    EXPECT_THAT(text, HasSubstr("[job 29] preparing site29.example\n"));
    EXPECT_THAT(text, HasSubstr("[job 10] preparing site10.example\n"));
    EXPECT_THAT(text, Not(HasSubstr("[job 9]")));
    EXPECT_THAT(text, Not(HasSubstr("://")));
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    // The hub's own log never took an address from the companion's.
    EXPECT_THAT(testing::read_file(*f.shell.data / "hub.log"), Not(HasSubstr("://")));
}

TEST(Diagnostics, CopyPutsTheTextOnTheClipboardOrSaysItCouldNot)
{
    DiagnosticsHub f;
    const Dispatcher dispatcher(f.hub);
    const auto copied = dispatcher.dispatch("copy_diagnostics", Json::object());
    ASSERT_TRUE(copied && *copied);
    EXPECT_EQ(**copied, Json(nullptr));
    EXPECT_THAT(f.shell.clipboard, HasSubstr("Companion status: "));

    f.shell.clipboard_refuses = true;
    const auto refused = dispatcher.dispatch("copy_diagnostics", Json::object());
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error(), "Could not copy the diagnostics to the clipboard.");
}

} // namespace
} // namespace brenvik_hub
