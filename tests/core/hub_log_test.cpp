#include "core/browsers/display_path.hpp"
#include "core/companion/launcher.hpp"
#include "core/companion/status.hpp"
#include "core/companion/stop.hpp"
#include "core/dispatcher.hpp"
#include "core/fixtures/companion_hub.hpp"
#include "core/log/events.hpp"
#include "core/log/hub_log.hpp"
#include "core/log/repeat_limit.hpp"
#include "os/rotating_log.hpp"
#include "support/files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace brenvik_hub {
namespace {

using testing::CompanionHub;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::TempDir;
using testing::wait_until;
using testing::write_file;

std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(path));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// 2027-01-04T07:12:26Z
const auto fixed_time = std::chrono::system_clock::time_point(std::chrono::seconds(1'799'046'746));

struct EventCase {
    const char* name;
    std::string event;
    std::string line;
};

void PrintTo(const EventCase& item, std::ostream* out)
{
    *out << item.name;
}

class EventLines : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventLines, EachEventIsOneTimedLine)
{
    TempDir temp;
    HubLog log([] { return fixed_time; });
    log.open(temp.path());
    log.write(GetParam().event);
    EXPECT_EQ(lines_of(temp.path() / "hub.log"), std::vector<std::string>{"2027-01-04T07:12:26Z " + GetParam().line});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventLines,
    ::testing::Values(
        EventCase{"Start", log_event::start("Debian GNU/Linux 12 (bookworm)", "WebKitGTK 2.46.5", true),
                  "start: Corvane Stable 4.1.1, Debian GNU/Linux 12 (bookworm), WebKitGTK 2.46.5, --hidden"},
        EventCase{"StartUnknownEngine", log_event::start("Windows 10.0.19045", "", false),
                  "start: Corvane Stable 4.1.1, Windows 10.0.19045, web engine unknown"},
        EventCase{"Launch", log_event::companion_launched("/opt/corvane/companion/node", 4242),
                  "companion launched: /opt/corvane/companion/node, pid 4242"},
        EventCase{"ExitWithCode", log_event::companion_ended(4242, 3), "companion ended: pid 4242, exit code 3"},
        EventCase{"ExitUnknown", log_event::companion_ended(4242, std::nullopt),
                  "companion ended: pid 4242, exit status unknown"},
        EventCase{"ExitBySignal", log_event::companion_ended(4242, 128 + 9), "companion ended: pid 4242, signal 9"},
        EventCase{"StateChange",
                  log_event::state_changed(CompanionState::Starting, CompanionState::Running, std::nullopt),
                  "state: starting -> running"},
        EventCase{"StateChangeToError",
                  log_event::state_changed(CompanionState::Stopped, CompanionState::Error, "Port taken."),
                  "state: stopped -> error (Port taken.)"},
        EventCase{"ForeignOwner", log_event::foreign_owner("Another account's companion holds port 8765."),
                  "port held by another account: Another account's companion holds port 8765."},
        EventCase{"CommandFailed", log_event::command_failed("open_log", "Could not open the companion log: x"),
                  "command open_log failed: Could not open the companion log: x"},
        EventCase{"TrayFailed", log_event::tray_failed("no status notifier host"),
                  "tray icon failed: no status notifier host"},
        EventCase{"TrayRefused",
                  log_event::tray_refused("Unspecified error (os error 1460)", 59, std::chrono::seconds(1)),
                  "tray icon refused: Unspecified error (os error 1460); trying again every 1 s, 59 more times"},
        EventCase{"TrayAddedAfterRetries", log_event::tray_added_after(5), "tray icon added after 5 tries"},
        EventCase{"TrayAddedAgain", log_event::tray_added_again(), "tray icon added again after the taskbar restarted"},
        EventCase{"TrayNotAddedAgain", log_event::tray_not_added_again("Timeout (os error 1460)"),
                  "tray icon not added again after the taskbar restarted: Timeout (os error 1460)"},
        EventCase{"TrayFallback", log_event::tray_fallback("the StatusNotifierWatcher went away"),
                  "tray icon: the StatusNotifierWatcher went away; the XEmbed icon stands in"},
        EventCase{"TrayRegisteredAgain", log_event::tray_registered_again(),
                  "tray icon registered again with the StatusNotifierWatcher"},
        EventCase{"TrayNotRegisteredAgain", log_event::tray_not_registered_again("Timeout was reached"),
                  "tray icon not registered with the StatusNotifierWatcher: Timeout was reached"},
        EventCase{"EngineRefusedWithPause",
                  log_event::web_engine_failed("the environment was refused (HRESULT 0x80070020)",
                                               log_event::trying_again_in(std::chrono::seconds(4))),
                  "web engine failed: the environment was refused (HRESULT 0x80070020); trying again in 4 s"},
        EventCase{"EngineFailedShortPause",
                  log_event::web_engine_failed("the web process crashed",
                                               log_event::trying_again_in(std::chrono::milliseconds(20))),
                  "web engine failed: the web process crashed; trying again in 20 ms"},
        EventCase{"EngineFailedLongPause",
                  log_event::web_engine_failed("the browser process exited",
                                               log_event::trying_again_in(std::chrono::minutes(5))),
                  "web engine failed: the browser process exited; trying again in 5 min"},
        EventCase{"EngineGaveUp", log_event::web_engine_gave_up("no page can be shown"),
                  "web engine gave up: no page can be shown"},
        EventCase{"EngineRecovered", log_event::web_engine_recovered("every page is back"),
                  "web engine recovered: every page is back"},
        EventCase{"EngineUpdate", log_event::web_engine_update("WebView2 121.0.0.0"),
                  "web engine update: WebView2 121.0.0.0 is taken up, the views are made anew"},
        EventCase{"MessageOnOneLine", "command x failed: first\nsecond\r\nthird",
                  "command x failed: first second  third"},
        EventCase{"Quit", log_event::quit("the hub ends"), "quit: the hub ends"}));

struct ProfileCase {
    const char* text;
    const char* profile;
    const char* shortened;
};

class ProfileShortening : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileShortening, OnlyTheWholeProfileFolderBecomesTheMark)
{
#ifdef _WIN32
    const std::string mark = "%USERPROFILE%";
#else
    const std::string mark = "~";
#endif
    std::string expected = GetParam().shortened;
    for (auto at = expected.find('@'); at != std::string::npos; at = expected.find('@')) {
        expected.replace(at, 1, mark);
    }
    EXPECT_EQ(shorten_profile(GetParam().text, GetParam().profile), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileShortening,
                         ::testing::Values(ProfileCase{"launched: /home/ann/.local/node, pid 1", "/home/ann",
                                                       "launched: @/.local/node, pid 1"},
                                           ProfileCase{"/home/anna/x and /home/ann", "/home/ann/",
                                                       "/home/anna/x and @"},
                                           ProfileCase{"C:\\Users\\Ann\\AppData", "C:\\Users\\Ann", "@\\AppData"},
                                           ProfileCase{"/usr/bin/node", "/", "/usr/bin/node"},
                                           ProfileCase{"/usr/bin/node", "", "/usr/bin/node"}));

TEST(HubLogFile, RotatesAtItsSizeIntoOneOlderFile)
{
    TempDir temp;
    HubLog log([] { return fixed_time; });
    log.open(temp.path());
    const std::string filler(1000, 'x');
    for (int i = 0; i < 600; ++i) {
        log.write("line " + std::to_string(i) + " " + filler);
    }
    const auto current = temp.path() / "hub.log";
    const auto older = temp.path() / "hub.log.1";
    ASSERT_TRUE(std::filesystem::exists(older));
    EXPECT_LE(std::filesystem::file_size(current), hub_log_max_bytes);
    EXPECT_LE(std::filesystem::file_size(older), hub_log_max_bytes);
    // 600 lines of about 1 KiB went through two rotations: the oldest are gone.
    EXPECT_THAT(read_file(older), Not(HasSubstr(" line 0 ")));
    EXPECT_THAT(lines_of(current).back(), HasSubstr(" line 599 "));
    EXPECT_THAT(lines_of(older).back(), HasSubstr("line " + std::to_string(599 - lines_of(current).size())));
}

TEST(HubLogFile, ANewDayStartsAtMidnightUtc)
{
    EXPECT_EQ(os::utc_timestamp(std::chrono::system_clock::time_point(std::chrono::seconds(1'798'934'399))),
              "2027-01-02T23:59:59Z");
    EXPECT_EQ(os::utc_timestamp(std::chrono::system_clock::time_point(std::chrono::seconds(1'798'934'400))),
              "2027-01-03T00:00:00Z");
}

TEST(HubLogFile, AnUnwritableLogCostsTheLinesOnly)
{
    // The tests run as root, whom a read-only folder does not stop: a folder where the file
    // should be refuses every write just the same.
    CompanionHub fixture;
    std::filesystem::create_directories(*fixture.shell.data / "hub.log");
    fixture.hub.log().open(*fixture.shell.data);
    (void)fixture.install_report_child(true);
    const auto started = start_companion(fixture.hub);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->state, CompanionState::Starting);
    const Dispatcher dispatcher(fixture.hub);
    const auto stopped = dispatcher.dispatch("stop_companion", Json::object());
    ASSERT_TRUE(stopped && *stopped);
    EXPECT_EQ((**stopped)["state"], "stopped");
    EXPECT_TRUE(std::filesystem::is_directory(*fixture.shell.data / "hub.log"));
}

TEST(HubLogEvents, TheCompanionsLifeIsLoggedOnceForEachChange)
{
    CompanionHub fixture;
    std::filesystem::create_directories(*fixture.shell.data);
    fixture.hub.log().open(*fixture.shell.data);
    const auto folder = fixture.install_report_child(true);
    write_file(folder / "exit-code", "3");
    ASSERT_TRUE(start_companion(fixture.hub).has_value());
    const auto pid = fixture.own_pid();
    ASSERT_TRUE(pid.has_value());
    (void)companion_status(fixture.hub);
    (void)companion_status(fixture.hub);
    fixture.release_report_child();
    ASSERT_TRUE(wait_until([&] { return companion_status(fixture.hub).state == CompanionState::Stopped; }));
    (void)companion_status(fixture.hub);

    std::vector<std::string> events;
    for (const auto& line : lines_of(fixture.hub.log().path().value())) {
        ASSERT_GT(line.size(), 21U);
        events.push_back(line.substr(21));
    }
    const std::string id = std::to_string(*pid);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "companion launched: " + display_path(folder / "node") + ", pid " + id,
                          "state: starting",
                          "companion ended: pid " + id + ", exit code 3",
                          "state: starting -> stopped",
                      }));
    // The tray icon is told each change too, in the popup's words, for screen readers.
    EXPECT_EQ(fixture.shell.tray_descriptions,
              (std::vector<std::string>{"Corvane Stable, Starting companion", "Corvane Stable, Companion is off"}));
}

TEST(HubLogEvents, AFailedCommandIsLoggedWithItsMessage)
{
    CompanionHub fixture;
    std::filesystem::create_directories(*fixture.shell.data);
    fixture.hub.log().open(*fixture.shell.data);
    fixture.shell.resources.reset();
    const Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("start_companion", Json::object());
    ASSERT_TRUE(reply && !*reply);
    const auto lines = lines_of(*fixture.shell.data / "hub.log");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].substr(21), "command start_companion failed: " + reply->error());
}

} // namespace
} // namespace brenvik_hub

namespace brenvik_hub {
namespace {

TEST(RepeatLimit, WritesTheFirstOnesOfAPeriodThenOneLastThenNothingUntilThePeriodHasPassed)
{
    using namespace std::chrono_literals;
    using Verdict = RepeatLimit::Verdict;
    RepeatLimit limit(3, 60s);
    const RepeatLimit::Clock::time_point start{};
    std::vector<Verdict> verdicts;
    for (const auto at : {0s, 1s, 2s, 3s, 4s, 5s}) {
        verdicts.push_back(limit.note(start + at));
    }
    EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::Write, Verdict::Write, Verdict::Write, Verdict::WriteLast,
                                              Verdict::Drop, Verdict::Drop}));
    // Dropped ones take no room; once the first written ones have left the period, lines come again.
    EXPECT_EQ(limit.note(start + 59s), Verdict::Drop);
    EXPECT_EQ(limit.note(start + 61s), Verdict::Write);
    EXPECT_EQ(limit.note(start + 62s), Verdict::Write);
}

} // namespace
} // namespace brenvik_hub
