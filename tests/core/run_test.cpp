#include "core/dispatcher.hpp"
#include "core/log/events.hpp"
#include "core/run.hpp"
#include "hub_fixture.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brenvik_hub {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::HubFixture;
using testing::read_file;
using testing::TempDir;

// A shell whose event loop runs the start-up hook, lets a test act as the pages, then ends.
class LoopShell : public FakeShell {
public:
    SetupHook setup;
    std::function<void(LoopShell&)> during_loop;
    int run(ExitHook on_exit) override
    {
        if (setup && !setup()) {
            return 1;
        }
        if (during_loop) {
            during_loop(*this);
        }
        return FakeShell::run(std::move(on_exit));
    }
};

class RecordingBuilder : public ShellBuilder {
public:
    std::vector<std::string> steps;
    InstanceRole role = InstanceRole::First;
    bool build_fails = false;
    std::unique_ptr<LoopShell> shell = std::make_unique<LoopShell>();
    PageCallHandler page_call;
    SecondLaunchHandler second_launch;
    WindowEventHandler window_event;
    LogSink log;

    LaunchAnswer answer; // what the running copy answers when role is HandedOver

    InstanceRole single_instance(SecondLaunchHandler handler) override
    {
        steps.emplace_back("single_instance");
        second_launch = std::move(handler);
        return role;
    }
    LaunchAnswer hand_over_answer() const override { return answer; }
    std::unique_ptr<os::AutostartFacility> autostart(std::vector<std::string> arguments) override
    {
        steps.push_back("autostart " + arguments.at(0));
        return std::make_unique<FakeAutostart>();
    }
    void on_page_call(PageCallHandler handler) override
    {
        steps.emplace_back("page_call");
        page_call = std::move(handler);
    }
    void on_setup(SetupHook hook) override
    {
        steps.emplace_back("setup");
        shell->setup = std::move(hook);
    }
    void on_window_event(WindowEventHandler handler) override
    {
        steps.emplace_back("window_event");
        window_event = std::move(handler);
    }
    void on_log(const LogSink& sink) override
    {
        steps.emplace_back("log");
        log = sink;
    }
    Result<std::unique_ptr<AppShell>> build(std::span<const WindowConfig> configured) override
    {
        steps.push_back("build " + std::to_string(configured.size()));
        if (build_fails) {
            return fail("no display");
        }
        return std::unique_ptr<AppShell>(std::move(shell));
    }
};

HubConfig config_in(const TempDir& temp, std::vector<std::string> arguments = {})
{
    HubConfig config = HubFixture::test_config();
    config.arguments = std::move(arguments);
    config.build_source_dir = temp.path() / "no-source";
    return config;
}

TEST(Run, AssemblesInOrderRunsStartUpAndQuitsWithZero)
{
    TempDir temp;
    RecordingBuilder builder;
    builder.shell->data = temp.path() / "data";
    builder.shell->resources = temp.path() / "resources";
    std::optional<Reply> quit;
    std::optional<int> exit_code;
    std::vector<std::string> calls;
    // The shell is gone once run_hub returns: read it while the loop runs.
    builder.shell->during_loop = [&](LoopShell& shell) {
        EXPECT_TRUE(shell.window("setup")->visible);
        // What the shell reports from inside it lands in the hub's log.
        builder.log(log_event::tray_added_after(3));
        quit = builder.page_call("quit_app", Json::object());
        exit_code = shell.exit_code();
        calls = shell.calls();
    };

    EXPECT_EQ(run_hub(builder, config_in(temp)), 0);
    EXPECT_EQ(builder.steps, (std::vector<std::string>{"single_instance", "autostart --hidden", "page_call", "setup",
                                                       "window_event", "log", "build 3"}));
    const std::string log = read_file(temp.path() / "data" / "hub.log");
    EXPECT_NE(log.find("Z tray icon registered\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Z tray icon added after 3 tries\n"), std::string::npos) << log;
    ASSERT_TRUE(quit && *quit);
    EXPECT_EQ(**quit, Json(nullptr));
    EXPECT_EQ(exit_code, 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "create_tray_icon");
}

TEST(Run, ASecondCopyHandsOverAndDoesNothingElse)
{
    TempDir temp;
    RecordingBuilder builder;
    builder.role = InstanceRole::HandedOver;
    EXPECT_EQ(run_hub(builder, config_in(temp)), 0);
    EXPECT_EQ(builder.steps, std::vector<std::string>{"single_instance"});
}

TEST(Run, AnUnknownOptionPrintsTheUsageExitsTwoAndStartsNothing)
{
    TempDir temp;
    RecordingBuilder builder;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_hub(builder, config_in(temp, {"--statu"})), 2);
    const auto printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(printed.starts_with("brenvik-hub: unknown option: --statu\n\nUsage: brenvik-hub")) << printed;
    EXPECT_NE(printed.find("--quit"), std::string::npos);
    EXPECT_TRUE(builder.steps.empty());
}

TEST(Run, VersionAndHelpPrintWithoutLookingForAHub)
{
    TempDir temp;
    RecordingBuilder builder;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_hub(builder, config_in(temp, {"--version"})), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Corvane Stable 4.1.1\n");
    EXPECT_TRUE(builder.steps.empty());
}

TEST(Run, ASecondCopyPrintsTheRunningHubsAnswerAndExitsWithItsCode)
{
    TempDir temp;
    RecordingBuilder builder;
    builder.role = InstanceRole::HandedOver;
    builder.answer.code = 3;
    builder.answer.out = "stopped\n";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_hub(builder, config_in(temp, {"--status"})), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "stopped\n");
    EXPECT_EQ(builder.steps, std::vector<std::string>{"single_instance"});
}

TEST(Run, WithoutAHubStatusAndQuitAnswerAloneAndBuildNothing)
{
    TempDir temp;
    RecordingBuilder status;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_hub(status, config_in(temp, {"--status"})), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "stopped\n");
    EXPECT_EQ(status.steps, std::vector<std::string>{"single_instance"});

    RecordingBuilder quit;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_hub(quit, config_in(temp, {"--quit"})), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No hub is running; there is nothing to quit.\n");
    EXPECT_EQ(quit.steps, std::vector<std::string>{"single_instance"});
}

TEST(Run, SetupAtAStartShowsTheSetupWindowAfterSetupWasFinished)
{
    TempDir temp;
    RecordingBuilder builder;
    builder.shell->data = temp.path() / "data";
    std::filesystem::create_directories(temp.path() / "data");
    testing::write_file(temp.path() / "data" / "setup-complete", "");
    bool shown = false;
    builder.shell->during_loop = [&](LoopShell& shell) {
        shown = shell.window("setup")->visible;
        (void)builder.page_call("quit_app", Json::object());
    };
    EXPECT_EQ(run_hub(builder, config_in(temp, {"--setup"})), 0);
    EXPECT_TRUE(shown);
}

TEST(Run, ABuildOrTrayFailureEndsWithAFailureStatus)
{
    TempDir temp;
    RecordingBuilder broken_build;
    broken_build.build_fails = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_hub(broken_build, config_in(temp)), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while building Corvane: no display\n");

    RecordingBuilder no_tray;
    no_tray.shell->tray_fails = true;
    no_tray.shell->data = temp.path() / "data";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_hub(no_tray, config_in(temp)), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while building Corvane: no notification area\n");
}

TEST(StartUp, PreparesWindowsAutostartLogOffsetAndRecordsAFailedLaunch)
{
    HubFixture f(config_in(TempDir{}));
    std::filesystem::create_directories(*f.shell.data);
    std::ofstream(*f.shell.data / "companion.log") << std::string(10000, 'x');

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(startup_hook(f.hub, f.shell));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const auto calls = f.shell.calls();
    EXPECT_EQ(calls.front(), "create_tray_icon");
    for (const auto& window : windows) {
        EXPECT_NE(std::ranges::find(calls, "clear_border " + std::string(window.label)), calls.end());
    }
    EXPECT_EQ(f.autostart.stale_cleanups, 1);
    EXPECT_EQ(f.autostart.enables, 1);
    EXPECT_EQ(f.hub.state().log_offset.load(), 10000U);
    // No companion bundle anywhere: the launch message is kept for the status.
    EXPECT_EQ(**f.hub.state().companion_error.lock(), "The companion bundle is missing. Reinstall the hub.");
    EXPECT_EQ(printed,
              "brenvik-hub: the companion could not be started: The companion bundle is missing. Reinstall the hub.\n");
    EXPECT_TRUE(f.shell.window("setup")->visible);
}

TEST(StartUp, HiddenOrAfterSetupShowsNothingAndTheUsersChoiceKeepsAutostartOff)
{
    for (const bool hidden : {true, false}) {
        HubFixture f(config_in(TempDir{},
                               hidden ? std::vector<std::string>{"--other", "--hidden"} : std::vector<std::string>{}));
        std::filesystem::create_directories(*f.shell.data / "autostart-disabled");
        if (!hidden) {
            std::ofstream(*f.shell.data / "setup-complete") << "done";
        }
        ASSERT_TRUE(startup_hook(f.hub, f.shell));
        EXPECT_FALSE(f.shell.window("setup")->visible);
        EXPECT_EQ(f.autostart.enables, 0);
        EXPECT_EQ(f.autostart.stale_cleanups, 1);
    }
}

TEST(Dispatcher, MatchesNamesExactlyAndChecksArgumentTypesBeforeTheBody)
{
    HubFixture f;
    Dispatcher dispatcher(f.hub);
    for (const auto* name : {"Quit_app", "quit-app", "quit_app ", "QUIT_APP", "quit", ""}) {
        EXPECT_FALSE(dispatcher.dispatch(name, Json::object())) << name;
    }
    EXPECT_FALSE(f.shell.exit_code());

    struct Case {
        const char* name;
        Json arguments;
        const char* argument;
    };
    const Case rejected[] = {
        {"set_autostart", Json::object(), "enabled"},      {"set_autostart", {{"enabled", "true"}}, "enabled"},
        {"set_autostart", {{"enabled", 1}}, "enabled"},    {"set_autostart", Json(nullptr), "enabled"},
        {"open_browser_extensions", Json::object(), "id"}, {"open_browser_extensions", {{"id", 3}}, "id"},
        {"open_store_listing", {{"id", nullptr}}, "id"},
    };
    for (const auto& c : rejected) {
        const auto reply = dispatcher.dispatch(c.name, c.arguments);
        ASSERT_TRUE(reply) << c.name;
        ASSERT_FALSE(*reply) << c.name;
        EXPECT_NE(reply->error().find(c.argument), std::string::npos) << reply->error();
        EXPECT_NE(reply->error().find(c.name), std::string::npos) << reply->error();
    }
    EXPECT_EQ(f.autostart.enables, 0);
    // Extra members are ignored.
    EXPECT_EQ(dispatcher.dispatch("hide_tray_menu", {{"unused", 1}})->value(), Json(nullptr));
}

TEST(Dispatcher, EveryNullCommandResolvesWithJsonNull)
{
    HubFixture f;
    Dispatcher dispatcher(f.hub);
    for (const auto* name : {"hide_tray_menu", "dismiss_toast", "open_extension_setup", "quit_app"}) {
        const auto reply = dispatcher.dispatch(name, Json::object());
        ASSERT_TRUE(reply && *reply) << name;
        EXPECT_TRUE((*reply)->is_null()) << name;
    }
    EXPECT_EQ(f.shell.exit_code(), 0);
}

} // namespace
} // namespace brenvik_hub
