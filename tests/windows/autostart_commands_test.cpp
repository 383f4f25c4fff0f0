// The tray switch's commands over the real Run key (on the test's own roots): a change that
// cannot be followed by the data folder's marker is undone, so the setting read afterwards is
// the one the switch showed before.

#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "os/win32/registry.hpp"
#include "os/win32/run_key.hpp"
#include "support.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brenvik_hub::testing {
namespace {

// A reply as text, so that a failed comparison shows what came back.
std::string text(Hub& hub, std::string_view command, const Json& arguments = Json::object())
{
    Dispatcher dispatcher(hub);
    const auto reply = dispatcher.dispatch(command, arguments);
    if (!reply) {
        return "declined";
    }
    return *reply ? (*reply)->dump() : "error: " + reply->error();
}

bool entry_exists(HKEY root)
{
    auto key = os::win32::open_key(root, os::win32::run_key_path, KEY_QUERY_VALUE);
    if (!key) {
        return false;
    }
    const auto value = os::win32::read_value(key->get(), L"Corvane Stable");
    return value && value->has_value();
}

TEST(AutostartCommandsWindows, ASwitchThatCannotReachTheDataFolderLeavesTheRunKeyAsItWas)
{
    const TestKey roots;
    const auto machine = roots.create(L"machine");
    const auto user = roots.create(L"user");
    const auto facility = os::win32::make_run_key_autostart(
        {"Corvane Stable", L"C:\\Program Files\\Corvane Stable\\brenvik-hub.exe", {"--hidden"}},
        {machine.get(), user.get(), {}});
    const TempDir temp;
    FakeShell shell;
    // A file where the data folder would be made.
    std::ofstream(temp.path() / "blocked") << "a file, not a folder";
    shell.data = temp.path() / "blocked" / "data";
    Hub hub(*facility, HubConfig{});
    hub.attach(shell);

    EXPECT_TRUE(
        text(hub, "set_autostart", {{"enabled", true}}).starts_with("error: Could not create the hub data folder: "));
    EXPECT_FALSE(entry_exists(machine.get()));
    EXPECT_EQ(text(hub, "autostart_enabled"), "false");

    ASSERT_TRUE(facility->enable().has_value());
    EXPECT_TRUE(
        text(hub, "set_autostart", {{"enabled", false}}).starts_with("error: Could not create the hub data folder: "));
    EXPECT_TRUE(entry_exists(machine.get())) << "the entry was put back";
    EXPECT_EQ(text(hub, "autostart_enabled"), "true");

    // With the folder, the switch's change stays and the marker follows it.
    shell.data = temp.path() / "data";
    EXPECT_EQ(text(hub, "set_autostart", {{"enabled", false}}), "false");
    EXPECT_FALSE(entry_exists(machine.get()));
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "data" / "autostart-disabled"));
}

} // namespace
} // namespace brenvik_hub::testing
