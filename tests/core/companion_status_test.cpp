#include "core/companion/status.hpp"
#include "core/dispatcher.hpp"
#include "core/fixtures/companion_hub.hpp"

#include <gtest/gtest.h>

namespace brenvik_hub {
namespace {

using testing::CannedListener;
using testing::CompanionHub;

TEST(CompanionStatusJson, HasAllFiveMembersInOrder)
{
    EXPECT_EQ(to_json(CompanionStatus{}).dump(),
              R"({"state":"stopped","version":null,"ytdlp":null,"ffmpeg":null,"error":null})");
    const CompanionStatus running{CompanionState::Running, "1.2.3", "", false, std::nullopt};
    EXPECT_EQ(to_json(running).dump(),
              R"({"state":"running","version":"1.2.3","ytdlp":"","ffmpeg":false,"error":null})");
    const CompanionStatus failed{CompanionState::Error, std::nullopt, std::nullopt, std::nullopt, "Broken."};
    EXPECT_EQ(to_json(failed).dump(),
              R"({"state":"error","version":null,"ytdlp":null,"ffmpeg":null,"error":"Broken."})");
    EXPECT_EQ(to_string(CompanionState::External), "external");
    EXPECT_EQ(to_string(CompanionState::Starting), "starting");
}

struct StatusCase {
    const char* name;
    std::optional<Json> probe;
    bool alive;
    std::optional<std::string> recorded_error;
    CompanionStatus expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const StatusCase& item, std::ostream* out)
{
    *out << item.name;
}

const Json full_body = Json::parse(R"({"version":"1.2.3","ytdlp":"2025.01.01","ffmpeg":true,"extra":1})");
const Json wrong_types = Json::parse(R"({"version":7,"ytdlp":true,"ffmpeg":"yes"})");

class StatusBuilder : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusBuilder, DerivesTheStateTable)
{
    AppState state;
    **state.companion_error.lock() = GetParam().recorded_error;
    EXPECT_EQ(build_status({GetParam().probe, std::nullopt}, GetParam().alive, state), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusBuilder,
    ::testing::Values(StatusCase{"OwnAndAnswering",
                                 full_body,
                                 true,
                                 "old failure",
                                 {CompanionState::Running, "1.2.3", "2025.01.01", true, std::nullopt}},
                      StatusCase{"OwnNotAnswering",
                                 std::nullopt,
                                 true,
                                 "old failure",
                                 {CompanionState::Starting, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                      StatusCase{"ForeignAnswering",
                                 full_body,
                                 false,
                                 "old failure",
                                 {CompanionState::External, "1.2.3", "2025.01.01", true, std::nullopt}},
                      StatusCase{"NothingWithError",
                                 std::nullopt,
                                 false,
                                 "The bundled Node runtime is missing. Reinstall the hub.",
                                 {CompanionState::Error, std::nullopt, std::nullopt, std::nullopt,
                                  "The bundled Node runtime is missing. Reinstall the hub."}},
                      StatusCase{"NothingAtAll", std::nullopt, false, std::nullopt, {}},
                      StatusCase{"WrongTypesAreNull",
                                 wrong_types,
                                 true,
                                 std::nullopt,
                                 {CompanionState::Running, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                      StatusCase{"ArrayBody",
                                 Json::array(),
                                 false,
                                 std::nullopt,
                                 {CompanionState::External, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                      StatusCase{"EmptyStringsKept",
                                 Json::parse(R"({"version":"","ytdlp":"","ffmpeg":false})"),
                                 false,
                                 std::nullopt,
                                 {CompanionState::External, "", "", false, std::nullopt}}),
    [](const auto& item) { return std::string(item.param.name); });

TEST(StatusBuilder, BrokenErrorLockReadsAsStopped)
{
    AppState state;
    **state.companion_error.lock() = "kept but unreadable";
    testing::break_lock(state.companion_error);
    EXPECT_EQ(build_status({}, false, state).state, CompanionState::Stopped);
}

TEST(StatusBuilder, PortHeldByAnotherAccountIsAnErrorWhateverElseHolds)
{
    AppState state;
    const std::string refusal = other_account_message(8765);
    EXPECT_EQ(refusal, "Another account on this computer is using the companion's port (8765). Quit Corvane Stable "
                       "in that account, then start the companion here.");
    const CompanionStatus expected{CompanionState::Error, std::nullopt, std::nullopt, std::nullopt, refusal};
    for (const bool alive : {false, true}) {
        for (const auto& recorded : {std::optional<std::string>(), std::optional<std::string>("launch failed")}) {
            **state.companion_error.lock() = recorded;
            EXPECT_EQ(build_status({std::nullopt, refusal}, alive, state), expected) << alive << recorded.has_value();
        }
    }
}

TEST(CompanionStatus, NothingListeningAndNoOwnProcessIsStopped)
{
    CompanionHub fixture;
    EXPECT_EQ(companion_status(fixture.hub), CompanionStatus{});
    fixture.set_recorded_error("Could not start the companion: boom");
    EXPECT_EQ(companion_status(fixture.hub).error, "Could not start the companion: boom");
}

TEST(CompanionStatus, OwnProcessIsRunningWhileAliveAndItsRecordGoesWhenItExits)
{
    // A stand-in that answers for the own process.
    CannedListener listener("HTTP/1.1 200 OK\r\n\r\n{\"version\":\"9\"}");
    CompanionHub fixture(listener.port());
    Hub& hub = fixture.hub;

    const auto flag = fixture.temp.path() / "go";
    os::LaunchSpec spec;
    spec.program = os::find_program("sh");
    spec.arguments = {"-c", "while [ ! -e '" + flag.string() + "' ]; do sleep 0.01; done"};
    auto child = os::spawn(spec);
    ASSERT_TRUE(child.has_value());
    // The hub's own child is the keeper above the companion: it exits once the companion has.
    const auto keeper = testing::parent_of(static_cast<pid_t>(child->id()));
    **hub.state().companion_child.lock() = std::move(*child);

    const auto running = companion_status(hub);
    EXPECT_EQ(running.state, CompanionState::Running);
    EXPECT_EQ(running.version, "9");

    testing::write_file(flag, "");
    ASSERT_TRUE(testing::wait_until([&] { return testing::process_state(keeper) == 'Z'; }));
    // The exit is noticed, the record dropped and the process reaped; the listener is foreign now.
    EXPECT_EQ(companion_status(hub).state, CompanionState::External);
    EXPECT_FALSE(hub.state().companion_child.lock().value()->has_value());
    EXPECT_FALSE(testing::process_state(keeper).has_value());
}

TEST(CompanionStatus, ForeignAnswerWithWrongKeyTypesIsExternalWithNulls)
{
    CannedListener listener("HTTP/1.1 200 OK\r\n\r\n{\"version\":1.5,\"ytdlp\":null,\"ffmpeg\":\"true\"}");
    CompanionHub fixture(listener.port());
    EXPECT_EQ(companion_status(fixture.hub),
              (CompanionStatus{CompanionState::External, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(CompanionStatus, BrokenProcessLockCountsTheOwnProcessAsNotAlive)
{
    CompanionHub fixture;
    testing::break_lock(fixture.hub.state().companion_child);
    EXPECT_EQ(companion_status(fixture.hub).state, CompanionState::Stopped);
}

TEST(CompanionStatus, CommandAnswersTheStatusRecord)
{
    CompanionHub fixture;
    fixture.set_recorded_error("The companion bundle is missing. Reinstall the hub.");
    const Dispatcher dispatcher(fixture.hub);
    const auto reply = dispatcher.dispatch("companion_status_command", Json::object());
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ(**reply, to_json(CompanionStatus{CompanionState::Error, std::nullopt, std::nullopt, std::nullopt,
                                               "The companion bundle is missing. Reinstall the hub."}));
}

} // namespace
} // namespace brenvik_hub
