#include "core/companion/launcher.hpp"
#include "core/companion/probe.hpp"
#include "core/dispatcher.hpp"
#include "core/fixtures/companion_hub.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brenvik_hub {
namespace {

using testing::CompanionHub;
using testing::read_file;
using testing::wait_until;
using testing::write_file;

// What start_companion must refuse, arranged on a fresh hub.
struct LaunchFailure {
    const char* name;
    std::function<void(CompanionHub&)> arrange;
    std::string message;
};

// Test names and failure messages show the case by its name.
void PrintTo(const LaunchFailure& item, std::ostream* out)
{
    *out << item.name;
}

class StartCompanionFailures : public ::testing::TestWithParam<LaunchFailure> {};

TEST_P(StartCompanionFailures, ReportTheirMessageAndLeaveNothingBehind)
{
    CompanionHub fixture;
    fixture.set_recorded_error("from start-up");
    GetParam().arrange(fixture);
    const auto result = start_companion(fixture.hub);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, GetParam().message);
    EXPECT_FALSE(fixture.own_pid().has_value());
    // Failures of the command are returned, never recorded.
    EXPECT_EQ(fixture.recorded_error(), "from start-up");
}

const auto with_report_child = [](CompanionHub& fixture) { (void)fixture.install_report_child(false); };

INSTANTIATE_TEST_SUITE_P(
    Cases, StartCompanionFailures,
    ::testing::Values(LaunchFailure{"ResourcesUnresolvable", [](CompanionHub& f) { f.shell.resources.reset(); },
                                    "Could not resolve the app resources: no resource folder in this test"},
                      LaunchFailure{"BundleMissing",
                                    [](CompanionHub& f) {
                                        std::filesystem::create_directories(f.companion_folder());
                                        std::filesystem::create_symlink(BRENVIK_REPORT_CHILD,
                                                                        f.companion_folder() / "node");
                                    },
                                    "The companion bundle is missing. Reinstall the hub."},
                      LaunchFailure{
                          "ServerScriptIsAFolder",
                          [](CompanionHub& f) {
                              std::filesystem::create_directories(f.companion_folder() / "server" / "server.js");
                              std::filesystem::create_symlink(BRENVIK_REPORT_CHILD, f.companion_folder() / "node");
                          },
                          "The companion bundle is missing. Reinstall the hub."},
                      LaunchFailure{"RuntimeMissing",
                                    [](CompanionHub& f) {
                                        std::filesystem::create_directories(f.companion_folder() / "server");
                                        write_file(f.companion_folder() / "server" / "server.js", "");
                                    },
                                    "The bundled Node runtime is missing. Reinstall the hub."},
                      LaunchFailure{"RuntimeIsAFolder",
                                    [](CompanionHub& f) {
                                        std::filesystem::create_directories(f.companion_folder() / "server");
                                        write_file(f.companion_folder() / "server" / "server.js", "");
                                        std::filesystem::create_directories(f.companion_folder() / "node");
                                    },
                                    "The bundled Node runtime is missing. Reinstall the hub."},
                      LaunchFailure{"DataFolderUnresolvable",
                                    [](CompanionHub& f) {
                                        with_report_child(f);
                                        f.shell.data.reset();
                                    },
                                    "Could not resolve the hub data folder: no data folder in this test"},
                      LaunchFailure{"DataFolderBlockedByAFile",
                                    [](CompanionHub& f) {
                                        with_report_child(f);
                                        write_file(f.temp.path() / "blocker", "");
                                        f.shell.data = f.temp.path() / "blocker" / "com.corvane.stable";
                                    },
                                    "Could not create the hub data folder: Not a directory (os error 20)"},
                      LaunchFailure{"LogIsAFolder",
                                    [](CompanionHub& f) {
                                        with_report_child(f);
                                        std::filesystem::create_directories(f.log());
                                    },
                                    "Could not open the companion log: Is a directory (os error 21)"},
                      LaunchFailure{"RuntimeNotExecutable",
                                    [](CompanionHub& f) {
                                        std::filesystem::create_directories(f.companion_folder() / "server");
                                        write_file(f.companion_folder() / "server" / "server.js", "");
                                        write_file(f.companion_folder() / "node", "not a program");
                                    },
                                    "Could not start the companion: Permission denied (os error 13)"},
                      LaunchFailure{"ProcessLockPoisoned",
                                    [](CompanionHub& f) {
                                        with_report_child(f);
                                        testing::break_lock(f.hub.state().companion_child);
                                    },
                                    "The companion process lock is poisoned."}),
    [](const auto& item) { return std::string(item.param.name); });

std::string expected_report(const CompanionHub& fixture, const std::filesystem::path& folder)
{
    return "arg server/server.js\n"
           "cwd " +
           folder.string() +
           "\n"
           "env HOST=127.0.0.1\n"
           "env PORT=" +
           std::to_string(fixture.port()) +
           "\n"
           "env YTDLP_PATH=" +
           (folder / "server" / "bin" / "yt-dlp").string() +
           "\n"
           "env BRENVIK_TEST_KEPT=<unset>\n"
           "stdin /dev/null\n"
           "stdout " +
           fixture.log().string() +
           "\n"
           "stderr " +
           fixture.log().string() +
           "\n"
           "fds 0,1,2\n"
           "group_leader yes\n"
           "to standard error\n";
}

TEST(StartCompanion, LaunchesTheRuntimeWithItsContractAndAppendsToTheLog)
{
    CompanionHub fixture;
    const auto folder = fixture.install_report_child(/*linger=*/true);
    std::filesystem::create_directories(*fixture.shell.data);
    write_file(fixture.log(), "output of an earlier run\n");
    fixture.set_recorded_error("from start-up");

    const auto started = start_companion(fixture.hub);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->state, CompanionState::Starting);
    EXPECT_FALSE(fixture.recorded_error().has_value()) << "a successful launch clears the start-up error";
    const auto pid = fixture.own_pid();
    ASSERT_TRUE(pid.has_value());

    const std::string expected = "output of an earlier run\n" + expected_report(fixture, folder);
    ASSERT_TRUE(wait_until([&] { return read_file(fixture.log()).size() >= expected.size(); }));
    EXPECT_EQ(read_file(fixture.log()), expected);

    // Alive but not answering: nothing new is started.
    const auto again = start_companion(fixture.hub);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->state, CompanionState::Starting);
    EXPECT_EQ(fixture.own_pid(), pid);
    EXPECT_EQ(read_file(fixture.log()), expected);
}

TEST(StartCompanion, ReplacesAnOwnProcessThatHasExited)
{
    CompanionHub fixture;
    (void)fixture.install_report_child(/*linger=*/true);
    ASSERT_TRUE(start_companion(fixture.hub).has_value());
    const auto first = fixture.own_pid();
    ASSERT_TRUE(first.has_value());
    // The hub's own child is the keeper above the companion; it ends once the companion has.
    const pid_t keeper = testing::parent_of(*first);
    fixture.release_report_child();
    ASSERT_TRUE(wait_until([&] { return testing::process_state(keeper) == 'Z'; }));

    const auto second = start_companion(fixture.hub);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(fixture.own_pid(), first);
    EXPECT_FALSE(testing::process_state(keeper).has_value()) << "the exited one is reaped";
    ASSERT_TRUE(wait_until([&] {
        const auto log = read_file(fixture.log());
        std::size_t reports = 0;
        for (auto at = log.find("group_leader yes"); at != std::string::npos;
             at = log.find("group_leader yes", at + 1)) {
            ++reports;
        }
        return reports == 2;
    }));
}

TEST(StartCompanion, FallsBackToTheBuildTreeCompanion)
{
    testing::TempDir source;
    CompanionHub fixture;
    HubConfig config = CompanionHub::config(fixture.port());
    config.build_source_dir = source.path();
    Hub hub(fixture.autostart, config);
    hub.attach(fixture.shell);

    const auto folder = source.path() / "companion";
    std::filesystem::create_directories(folder / "server");
    write_file(folder / "server" / "server.js", "");
    std::filesystem::create_symlink(BRENVIK_REPORT_CHILD, folder / "node");
    ASSERT_TRUE(start_companion(hub).has_value());
    ASSERT_TRUE(wait_until([&] { return read_file(fixture.log()).ends_with("to standard error\n"); }));
    EXPECT_EQ(read_file(fixture.log()), expected_report(fixture, folder));
    (void)stop_companion(hub);
}

TEST(StartCompanion, RunsTheDevelopmentCompanionUntilStopped)
{
    CompanionHub fixture;
    (void)testing::make_dev_companion(*fixture.shell.resources, fixture.temp.path() / "pids");

    const auto started = start_companion(fixture.hub);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->state, CompanionState::Starting);
    ASSERT_TRUE(wait_until([&] {
        const auto status = companion_status(fixture.hub);
        return status.state == CompanionState::Running && status.ytdlp.has_value();
    }));
    const auto status = companion_status(fixture.hub);
    EXPECT_EQ(status.version, BRENVIK_PROJECT_VERSION);
    EXPECT_EQ(status.ytdlp, "2025.01.01");
    EXPECT_TRUE(status.ffmpeg.has_value());

    // Answering: a second start launches nothing.
    const auto pid = fixture.own_pid();
    const auto again = start_companion(fixture.hub);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->state, CompanionState::Running);
    EXPECT_EQ(fixture.own_pid(), pid);
    EXPECT_EQ(read_file(fixture.log()),
              "companion " BRENVIK_PROJECT_VERSION " listening on 127.0.0.1:" + std::to_string(fixture.port()) + "\n");
}

TEST(StartCompanion, LeavesAnExternalCompanionAlone)
{
    CompanionHub fixture;
    const auto folder = testing::make_dev_companion(*fixture.shell.resources, fixture.temp.path() / "pids");
    os::LaunchSpec spec;
    spec.program = folder / "node";
    spec.arguments = {"server/server.js"};
    spec.working_folder = folder;
    spec.environment = {{"HOST", "127.0.0.1"}, {"PORT", std::to_string(fixture.port())}};
    auto external = os::spawn(spec);
    ASSERT_TRUE(external.has_value());
    ASSERT_TRUE(wait_until([&] { return probe_health(fixture.port()).has_value(); }));

    const auto started = start_companion(fixture.hub);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->state, CompanionState::External);
    EXPECT_EQ(started->version, BRENVIK_PROJECT_VERSION);
    EXPECT_FALSE(fixture.own_pid().has_value());
    EXPECT_FALSE(std::filesystem::exists(fixture.log())) << "nothing was launched";

    EXPECT_EQ(stop_companion(fixture.hub).state, CompanionState::External);
    EXPECT_FALSE(external->has_exited().value_or(true));
    EXPECT_TRUE(probe_health(fixture.port()).has_value());
    external->end_tree();
    external->terminate();
    external->wait();
}

TEST(LogCommands, PathAndViewer)
{
    CompanionHub fixture;
    const Dispatcher dispatcher(fixture.hub);
    const auto path = dispatcher.dispatch("log_path_command", Json::object());
    ASSERT_TRUE(path && path->has_value());
    EXPECT_EQ(**path, Json(fixture.log().string()));
    EXPECT_TRUE(std::filesystem::is_directory(*fixture.shell.data)) << "resolving creates the data folder";

    // A stand-in viewer on a private search path records how it was started.
    const auto bin = fixture.temp.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto record = fixture.temp.path() / "viewer-arguments";
    testing::make_executable(bin / "xdg-open", "#!/bin/sh\necho \"$#|$1\" > '" + record.string() + "'\n");
    const std::string saved_path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe)
    ::setenv("PATH", bin.c_str(), 1);
    const auto opened = dispatcher.dispatch("open_log", Json::object());
    ::setenv("PATH", (fixture.temp.path() / "empty").c_str(), 1);
    const auto missing = dispatcher.dispatch("open_log", Json::object());
    ::setenv("PATH", saved_path.c_str(), 1);

    ASSERT_TRUE(opened && opened->has_value());
    EXPECT_EQ(**opened, Json(nullptr));
    EXPECT_TRUE(wait_until([&] { return read_file(record) == "1|" + fixture.log().string() + "\n"; }));
    ASSERT_TRUE(missing && !missing->has_value());
    EXPECT_EQ(missing->error(), "Could not open the companion log: No such file or directory (os error 2)");

    fixture.shell.data.reset();
    for (const char* command : {"log_path_command", "open_log"}) {
        const auto failed = dispatcher.dispatch(command, Json::object());
        ASSERT_TRUE(failed && !failed->has_value());
        EXPECT_EQ(failed->error(), "Could not resolve the hub data folder: no data folder in this test");
    }
}

TEST(StartCompanion, CommandRepliesWithTheStatusOrTheMessage)
{
    CompanionHub fixture;
    const Dispatcher dispatcher(fixture.hub);
    const auto missing = dispatcher.dispatch("start_companion", Json::object());
    ASSERT_TRUE(missing && !missing->has_value());
    EXPECT_EQ(missing->error(), "The companion bundle is missing. Reinstall the hub.");

    (void)fixture.install_report_child(/*linger=*/true);
    const auto started = dispatcher.dispatch("start_companion", Json::object());
    ASSERT_TRUE(started && started->has_value());
    EXPECT_EQ((**started)["state"], "starting");
}

} // namespace
} // namespace brenvik_hub
