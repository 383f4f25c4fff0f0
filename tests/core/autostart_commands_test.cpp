#include "core/autostart/startup.hpp"
#include "core/dispatcher.hpp"
#include "hub_fixture.hpp"
#include "os/autostart_xdg.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace brenvik_hub {
namespace {

namespace fs = std::filesystem;
using testing::HubFixture;
using testing::read_file;

// A reply as text, so that a failed comparison shows what came back.
std::string text(const Reply& reply)
{
    return reply ? reply->dump() : "error: " + reply.error();
}

Reply call(Hub& hub, std::string_view command, const Json& arguments = Json::object())
{
    Dispatcher dispatcher(hub);
    // No value means that the dispatcher did not take the command. No test expects this text, so a
    // declined command fails the comparison.
    return dispatcher.dispatch(command, arguments).value_or("error: declined");
}

// Needs a data folder: value() throws once a test has reset it.
fs::path marker(HubFixture& fixture)
{
    return fixture.shell.data.value() / "autostart-disabled";
}

TEST(AutostartCommands, SwitchOffWritesTheMarkerAndOnRemovesIt)
{
    HubFixture fixture;
    fixture.autostart.enabled = true;

    EXPECT_EQ(text(call(fixture.hub, "set_autostart", {{"enabled", false}})), "false");
    EXPECT_FALSE(fixture.autostart.enabled);
    EXPECT_EQ(read_file(marker(fixture)), "The user turned off Start with Windows.\n");
    // Thirty-nine characters and the line feed; a carriage return before it would make 41.
    EXPECT_EQ(read_file(marker(fixture)).size(), 40U);
    EXPECT_EQ(text(call(fixture.hub, "autostart_enabled")), "false");

    EXPECT_EQ(text(call(fixture.hub, "set_autostart", {{"enabled", true}})), "true");
    EXPECT_TRUE(fixture.autostart.enabled);
    EXPECT_FALSE(fs::exists(marker(fixture)));
    EXPECT_EQ(text(call(fixture.hub, "autostart_enabled")), "true");
}

TEST(AutostartCommands, FacilityFailureNamesTheOperationAndLeavesTheMarker)
{
    HubFixture fixture;
    fs::create_directories(fixture.shell.data.value());
    // Switching off would replace this text and switching on would remove the file, so finding it
    // unchanged shows that a failed facility ends the command before the marker is touched.
    std::ofstream(marker(fixture)) << "kept";
    fixture.autostart.failure = "Access is denied. (os error 5)";

    EXPECT_EQ(text(call(fixture.hub, "set_autostart", {{"enabled", true}})),
              "error: Could not enable autostart: Access is denied. (os error 5)");
    EXPECT_EQ(text(call(fixture.hub, "set_autostart", {{"enabled", false}})),
              "error: Could not disable autostart: Access is denied. (os error 5)");
    EXPECT_EQ(text(call(fixture.hub, "autostart_enabled")),
              "error: Could not read the autostart setting: Access is denied. (os error 5)");
    EXPECT_EQ(read_file(marker(fixture)), "kept");
}

// Without the data folder the marker cannot follow: the entry goes back to what it was, so the
// failed command leaves the stored setting as the switch showed it before.
TEST(AutostartCommands, DataFolderFailureUndoesTheChange)
{
    struct Case {
        bool from;
        bool to;
    };
    for (const Case flip : {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}}) {
        HubFixture fixture;
        fixture.shell.data.reset();
        fixture.autostart.enabled = flip.from;
        EXPECT_EQ(text(call(fixture.hub, "set_autostart", {{"enabled", flip.to}})),
                  "error: Could not resolve the hub data folder: no data folder in this test");
        EXPECT_EQ(fixture.autostart.enabled, flip.from) << flip.from << " -> " << flip.to;
    }
}

TEST(AutostartCommands, MarkerFolderStaysAndStillCounts)
{
    HubFixture fixture;
    // The child keeps the folder from being empty: a plain remove fails on it, and only a
    // recursive one would delete it.
    fs::create_directories(marker(fixture) / "inside");
    // Writing over a folder fails silently; the answer is still the facility's reading.
    EXPECT_EQ(text(call(fixture.hub, "set_autostart", {{"enabled", false}})), "false");
    EXPECT_EQ(text(call(fixture.hub, "set_autostart", {{"enabled", true}})), "true");
    EXPECT_TRUE(fs::is_directory(marker(fixture) / "inside")) << "only the marker itself may be removed";

    // Set on the fake directly, so the one counted enable is still that of the command above; a
    // second would mean that start-up had overlooked the marker.
    fixture.autostart.enabled = false;
    autostart_at_startup(fixture.hub);
    EXPECT_EQ(fixture.autostart.enables, 1) << "a folder of that name counts as the marker";
}

TEST(AutostartCommands, MalformedArgumentsNeverReachTheFacility)
{
    HubFixture fixture;
    Dispatcher dispatcher(fixture.hub);
    // A missing key, the text "true" and the number 1: only a JSON boolean is accepted, nothing is
    // converted.
    for (const Json& arguments : {Json::object(), Json{{"enabled", "true"}}, Json{{"enabled", 1}}}) {
        const auto reply = dispatcher.dispatch("set_autostart", arguments);
        // The outer value says that the command is known, the inner one whether it succeeded.
        ASSERT_TRUE(reply.has_value());
        EXPECT_FALSE(reply->has_value()) << arguments;
    }
    EXPECT_EQ(fixture.autostart.enables, 0);
    EXPECT_FALSE(fs::exists(marker(fixture)));
}

// The start-up steps in order: cleanup first, then the default enable unless the user said no.
class RecordingAutostart : public testing::FakeAutostart {
public:
    std::vector<std::string> calls;
    std::expected<void, std::string> enable() override
    {
        // Noted before the base class acts, so a failing enable would be in the list too.
        calls.emplace_back("enable");
        return FakeAutostart::enable();
    }
    void remove_stale_entries() override { calls.emplace_back("cleanup"); }
};

TEST(AutostartAtStartup, CleansUpThenEnablesUnlessTurnedOff)
{
    testing::TempDir temp;
    testing::FakeShell shell;
    shell.data = temp.path() / "data";
    RecordingAutostart autostart;
    Hub hub(autostart, HubFixture::test_config());
    hub.attach(shell);

    autostart_at_startup(hub);
    EXPECT_EQ(autostart.calls, (std::vector<std::string>{"cleanup", "enable"}));

    // The marker's text does not matter, only that it exists. The stream creates no folder, so the
    // data folder must be there by now.
    std::ofstream(temp.path() / "data" / "autostart-disabled") << "x";
    autostart.calls.clear();
    autostart_at_startup(hub);
    EXPECT_EQ(autostart.calls, (std::vector<std::string>{"cleanup"}));

    // Without a data folder the marker cannot be read: the default holds.
    shell.data.reset();
    autostart.calls.clear();
    autostart_at_startup(hub);
    EXPECT_EQ(autostart.calls, (std::vector<std::string>{"cleanup", "enable"}));
}

// The commands over the real XDG facility on a temporary autostart folder.
TEST(AutostartCommands, RealEntryFollowsTheSwitch)
{
    testing::TempDir temp;
    const fs::path folder = temp.path() / "autostart";
    const auto facility = os::make_xdg_autostart({"Corvane Stable", "/opt/Corvane/brenvik-hub", {"--hidden"}}, folder);
    testing::FakeShell shell;
    shell.data = temp.path() / "data";
    Hub hub(*facility, HubFixture::test_config());
    hub.attach(shell);

    autostart_at_startup(hub);
    EXPECT_EQ(text(call(hub, "autostart_enabled")), "true");
    EXPECT_EQ(text(call(hub, "set_autostart", {{"enabled", false}})), "false");
    EXPECT_FALSE(fs::exists(folder / os::autostart_entry_name));
    autostart_at_startup(hub);
    EXPECT_FALSE(fs::exists(folder / os::autostart_entry_name)) << "the user's choice survives a restart";
    EXPECT_EQ(text(call(hub, "set_autostart", {{"enabled", true}})), "true");
    EXPECT_TRUE(fs::exists(folder / os::autostart_entry_name));

    // The data folder cannot be made (a file stands in its place): the switch's change does not
    // stay, in either direction, and the reading says so.
    testing::write_file(temp.path() / "blocked", "a file, not a folder");
    shell.data = temp.path() / "blocked" / "data";
    const std::string refused = text(call(hub, "set_autostart", {{"enabled", false}}));
    EXPECT_TRUE(refused.starts_with("error: Could not create the hub data folder: ")) << refused;
    EXPECT_TRUE(refused.ends_with(")")) << "the system's message with its number: " << refused;
    EXPECT_TRUE(fs::exists(folder / os::autostart_entry_name));
    EXPECT_EQ(text(call(hub, "autostart_enabled")), "true");
    ASSERT_TRUE(facility->disable().has_value());
    EXPECT_TRUE(text(call(hub, "set_autostart", {{"enabled", true}})).starts_with("error: Could not create"));
    EXPECT_FALSE(fs::exists(folder / os::autostart_entry_name));
    EXPECT_EQ(text(call(hub, "autostart_enabled")), "false");
    shell.data = temp.path() / "data";
    EXPECT_EQ(text(call(hub, "set_autostart", {{"enabled", true}})), "true");

    // An entry left malformed: reading fails with the fixed lead-in; switching on repairs it.
    std::ofstream(folder / os::autostart_entry_name) << "nonsense";
    EXPECT_EQ(text(call(hub, "autostart_enabled")),
              "error: Could not read the autostart setting: The autostart entry is malformed at line 1.");
    EXPECT_EQ(text(call(hub, "set_autostart", {{"enabled", true}})), "true");
}

} // namespace
} // namespace brenvik_hub
