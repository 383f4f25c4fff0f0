#include "core/companion/launcher.hpp"
#include "core/companion/probe.hpp"
#include "core/companion/stop.hpp"
#include "core/companion/watcher.hpp"
#include "core/dispatcher.hpp"
#include "core/fixtures/companion_hub.hpp"
#include "core/run.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace brenvik_hub {
namespace {

using testing::CompanionHub;
using testing::process_ended;
using testing::process_state;
using testing::read_pids;
using testing::wait_until;

// A hub whose own development companion answers.
struct RunningCompanion : CompanionHub {
    std::filesystem::path pids = temp.path() / "pids";
    pid_t pid = 0;
    pid_t keeper = 0; // the hub's own child, above the companion

    RunningCompanion()
    {
        (void)testing::make_dev_companion(*shell.resources, pids);
        const auto started = start_companion(hub);
        if (!started) {
            throw std::runtime_error(started.error().message);
        }
        pid = own_pid().value_or(0);
        keeper = testing::parent_of(pid);
        if (!wait_until([&] { return companion_status(hub).state == CompanionState::Running; })) {
            throw std::runtime_error("the development companion never answered");
        }
    }
};

TEST(StopCompanion, EndsTheWholeTreeIncludingDescendantsThatLeftTheGroup)
{
    RunningCompanion fixture;
    // One video-tool process stays in the companion's group, one starts a process in a session of
    // its own.
    ASSERT_TRUE(testing::http_post(fixture.port(), "/jobs", R"({"text":"stay"})").has_value());
    ASSERT_TRUE(testing::http_post(fixture.port(), "/jobs", R"({"text":"leave"})").has_value());
    ASSERT_TRUE(wait_until([&] { return read_pids(fixture.pids).size() == 3; }));
    const auto descendants = read_pids(fixture.pids);
    for (const pid_t pid : descendants) {
        ASSERT_FALSE(process_ended(pid));
    }

    const auto status = stop_companion(fixture.hub);
    EXPECT_EQ(status, CompanionStatus{});
    EXPECT_FALSE(fixture.own_pid().has_value());
    EXPECT_FALSE(process_state(fixture.pid).has_value()) << "the companion is reaped, not left a zombie";
    EXPECT_FALSE(process_state(fixture.keeper).has_value()) << "so is its keeper";
    for (const pid_t pid : descendants) {
        EXPECT_TRUE(wait_until([&] { return process_ended(pid); })) << pid << " outlived the stop";
    }
    EXPECT_FALSE(probe_health(fixture.port()).has_value());

    // Nothing left to stop: the same status again.
    EXPECT_EQ(stop_companion(fixture.hub), status);
}

TEST(StopCompanion, KeepsTheRecordedStartUpError)
{
    RunningCompanion fixture;
    // Recorded by an earlier start-up; cleared by the launch above, so set it again.
    fixture.set_recorded_error("The bundled Node runtime is missing. Reinstall the hub.");
    const auto status = stop_companion(fixture.hub);
    EXPECT_EQ(status.state, CompanionState::Error);
    EXPECT_EQ(status.error, "The bundled Node runtime is missing. Reinstall the hub.");
    EXPECT_EQ(fixture.recorded_error(), status.error);
}

TEST(StopCompanion, OwnProcessThatExitedByItselfIsJustForgotten)
{
    CompanionHub fixture;
    (void)fixture.install_report_child(/*linger=*/true);
    ASSERT_TRUE(start_companion(fixture.hub).has_value());
    const auto pid = fixture.own_pid();
    ASSERT_TRUE(pid.has_value());
    // The hub's own child is the keeper above the companion; it ends once the companion has.
    const pid_t keeper = testing::parent_of(*pid);
    fixture.release_report_child();
    ASSERT_TRUE(wait_until([&] { return process_state(keeper) == 'Z'; }));
    EXPECT_EQ(stop_companion(fixture.hub), CompanionStatus{});
    EXPECT_FALSE(process_state(keeper).has_value());
}

TEST(StopCompanion, BrokenProcessLockStopsNothing)
{
    CompanionHub fixture;
    (void)fixture.install_report_child(/*linger=*/true);
    ASSERT_TRUE(start_companion(fixture.hub).has_value());
    const auto pid = fixture.own_pid();
    ASSERT_TRUE(pid.has_value());
    testing::break_lock(fixture.hub.state().companion_child);

    EXPECT_EQ(stop_companion(fixture.hub).state, CompanionState::Stopped);
    EXPECT_FALSE(process_ended(*pid));
    // The record is out of reach: end the process by hand; its keeper follows it, and dropping
    // the record reaps the keeper.
    const pid_t keeper = testing::parent_of(*pid);
    ::kill(*pid, SIGKILL);
    EXPECT_TRUE(wait_until([&] { return process_state(keeper) == 'Z'; }));
}

TEST(QuitApp, StopsTheOwnCompanionThenExitsWithZero)
{
    RunningCompanion fixture;
    const Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("quit_app", Json::object());
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_EQ(**reply, Json(nullptr));
    EXPECT_EQ(fixture.shell.exit_code(), 0);
    EXPECT_FALSE(process_state(fixture.pid).has_value());
    EXPECT_FALSE(probe_health(fixture.port()).has_value());

    // The shell's exit hook runs the stop again and finds nothing.
    exit_hook(fixture.hub);
    EXPECT_EQ(companion_status(fixture.hub), CompanionStatus{});
}

TEST(StopCompanion, CommandRepliesWithTheStatus)
{
    RunningCompanion fixture;
    const Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("stop_companion", Json::object());
    ASSERT_TRUE(reply && reply->has_value());
    EXPECT_EQ(**reply, to_json(CompanionStatus{}));
}

TEST(DownloadStart, CompanionJobBecomesOneToast)
{
    RunningCompanion fixture;
    ASSERT_TRUE(testing::http_post(fixture.port(), "/jobs", "{\"text\":\"caf\xC3\xA9 clip\\nsecond line\"}"));
    ASSERT_TRUE(wait_until([&] {
        return testing::read_file(fixture.log()).find("[job 1] preparing caf\xC3\xA9 clip second line\n") !=
               std::string::npos;
    }));
    poll_companion_log(fixture.hub);
    const auto events = fixture.shell.events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].name, "toast");
    EXPECT_EQ(events[0].payload,
              Json::parse(R"({"title":"Download started","body":"The browser download starts on its own."})"));
}

} // namespace
} // namespace brenvik_hub
