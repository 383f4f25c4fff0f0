#include "core/command_line/answers.hpp"
#include "core/command_line/options.hpp"
#include "core/fixtures/companion_hub.hpp"
#include "core/run.hpp"
#include "hub_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace brenvik_hub {
namespace {

using testing::CannedListener;
using ::testing::HasSubstr;
using testing::HubFixture;

struct ParseCase {
    std::vector<std::string> arguments;
    Request request;
    bool json;
    bool hidden;
};

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, ReadsTheRequestAndItsFlags)
{
    const auto line = parse_command_line(GetParam().arguments);
    ASSERT_TRUE(line.has_value()) << line.error().message;
    EXPECT_EQ(line->request, GetParam().request);
    EXPECT_EQ(line->json, GetParam().json);
    EXPECT_EQ(line->hidden, GetParam().hidden);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine,
                         ::testing::Values(ParseCase{{}, Request::Launch, false, false},
                                           ParseCase{{"--hidden"}, Request::Launch, false, true},
                                           ParseCase{{"--status"}, Request::Status, false, false},
                                           ParseCase{{"--json", "--status"}, Request::Status, true, false},
                                           ParseCase{{"--quit"}, Request::Quit, false, false},
                                           ParseCase{{"--start-companion"}, Request::StartCompanion, false, false},
                                           ParseCase{{"--stop-companion"}, Request::StopCompanion, false, false},
                                           ParseCase{{"--setup", "--hidden"}, Request::Setup, false, true},
                                           ParseCase{{"--diagnostics"}, Request::Diagnostics, false, false},
                                           ParseCase{{"--status", "--status"}, Request::Status, false, false},
                                           ParseCase{{"--version"}, Request::Version, false, false},
                                           ParseCase{{"--help"}, Request::Help, false, false}));

TEST(ParseCommandLineErrors, NameTheArgument)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--bogus"}, "unknown option: --bogus"},
        {{"-h"}, "unknown option: -h"},
        {{"--STATUS"}, "unknown option: --STATUS"},
        {{"file.txt"}, "unknown option: file.txt"},
        {{"--status", "--quit"}, "only one request at a time: --quit"},
        {{"--json"}, "--json goes with --status only"},
        {{"--quit", "--json"}, "--json goes with --status only"},
    };
    for (const auto& [arguments, message] : cases) {
        const auto line = parse_command_line(arguments);
        ASSERT_FALSE(line.has_value()) << arguments.front();
        EXPECT_EQ(line.error().message, message);
    }
}

TEST(StatusExitCodes, FollowTheState)
{
    EXPECT_EQ(exit_code_for(CompanionState::Running), 0);
    EXPECT_EQ(exit_code_for(CompanionState::External), 0);
    EXPECT_EQ(exit_code_for(CompanionState::Stopped), 3);
    EXPECT_EQ(exit_code_for(CompanionState::Starting), 3);
    EXPECT_EQ(exit_code_for(CompanionState::Error), 1);
}

TEST(StateLine, NamesTheStateWithTheVersionOrTheError)
{
    CompanionStatus running{
        .state = CompanionState::Running, .version = "1.4.0", .ytdlp = {}, .ffmpeg = {}, .error = {}};
    EXPECT_EQ(state_line(running), "running, companion 1.4.0");
    CompanionStatus failed{.state = CompanionState::Error, .version = {}, .ytdlp = {}, .ffmpeg = {}, .error = "Gone."};
    EXPECT_EQ(state_line(failed), "error: Gone.");
    EXPECT_EQ(state_line(CompanionStatus{}), "stopped");
}

TEST(AnswerWithoutHub, StatusProbesItselfAndQuitHasNothingToDo)
{
    const auto stopped = answer_without_hub({.request = Request::Status}, 1);
    EXPECT_EQ(stopped.code, 3);
    EXPECT_EQ(stopped.out, "stopped\n");

    CannedListener listener("HTTP/1.1 200 OK\r\n\r\n{\"version\":\"1.4.0\"}");
    const auto external = answer_without_hub({.request = Request::Status}, listener.port());
    EXPECT_EQ(external.code, 0);
    EXPECT_EQ(external.out, "external, companion 1.4.0\n");
    const auto record = answer_without_hub({.request = Request::Status, .json = true}, listener.port());
    EXPECT_EQ(Json::parse(record.out),
              Json::parse(R"({"state":"external","version":"1.4.0","ytdlp":null,"ffmpeg":null,"error":null})"));

    const auto quit = answer_without_hub({.request = Request::Quit}, 1);
    EXPECT_EQ(quit.code, 0);
    EXPECT_EQ(quit.out, "No hub is running; there is nothing to quit.\n");
    EXPECT_FALSE(quit.hub_ends);
}

// The running hub's answer to a second launch, waited for as the single-instance channel would.
LaunchAnswer hand_over(Hub& hub, std::vector<std::string> arguments)
{
    std::promise<LaunchAnswer> answer;
    auto given = answer.get_future();
    answer_second_launch(hub, arguments, "/", [&answer](const LaunchAnswer& value) { answer.set_value(value); });
    EXPECT_EQ(given.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return given.get();
}

TEST(AnswerInHub, StatusSetupAndQuitGoThroughTheCommands)
{
    HubFixture f;
    const auto status = hand_over(f.hub, {"--status"});
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(status.out, "stopped\n");

    const auto setup = hand_over(f.hub, {"--setup"});
    EXPECT_EQ(setup.code, 0);
    EXPECT_TRUE(f.shell.window("setup")->visible);

    const auto quit = hand_over(f.hub, {"--quit"});
    EXPECT_EQ(quit.code, 0);
    EXPECT_TRUE(quit.hub_ends);
    EXPECT_EQ(f.shell.exit_code(), 0);
}

TEST(AnswerInHub, APlainLaunchIsAnsweredAtOnceAndAStrangeOneWithTwo)
{
    HubFixture f;
    const auto plain = hand_over(f.hub, {"--hidden"});
    EXPECT_EQ(plain.code, 0);
    EXPECT_TRUE(plain.out.empty());
    const auto strange = hand_over(f.hub, {"--bogus"});
    EXPECT_EQ(strange.code, 2);
    EXPECT_EQ(strange.err, "unknown option: --bogus\n");
}

TEST(AnswerInHub, AFailedStartIsPrintedOnStandardErrorWithOne)
{
    HubFixture f;
    f.shell.resources.reset();
    const auto started = hand_over(f.hub, {"--start-companion"});
    EXPECT_EQ(started.code, 1);
    EXPECT_THAT(started.err, HasSubstr("Could not resolve the app resources"));
}

} // namespace
} // namespace brenvik_hub
