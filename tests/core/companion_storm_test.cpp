#include "core/companion/launcher.hpp"
#include "core/companion/watcher.hpp"
#include "core/dispatcher.hpp"
#include "core/fixtures/companion_hub.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace brenvik_hub {
namespace {

using testing::CompanionHub;
using testing::wait_until;

std::size_t entries(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// This process's children that have ended and wait to be reaped.
std::size_t zombie_children()
{
    std::size_t count = 0;
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = testing::read_file(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close != std::string::npos && stat.size() > close + 4 && stat[close + 2] == 'Z' &&
            stat.compare(close + 4, parent.size() + 1, parent + " ") == 0) {
            ++count;
        }
    }
    return count;
}

struct Resources {
    std::size_t descriptors = 0;
    std::size_t threads = 0;
    std::size_t zombies = 0;
    // A leak shows as growth; a thread or descriptor of the first cycle still ending when `before`
    // was taken is gone afterwards, which is no fault.
    [[nodiscard]] bool no_more_than(const Resources& other) const
    {
        return descriptors <= other.descriptors && threads <= other.threads && zombies <= other.zombies;
    }
};

Resources measure()
{
    return {entries("/proc/self/fd"), entries("/proc/self/task"), zombie_children()};
}

// Starts and stops the companion through the commands, over and over, while it writes download
// lines and the watcher follows them: afterwards the hub holds no more than it held before.
TEST(CompanionStorm, StartStopCyclesLeaveNoDescriptorThreadOrZombie)
{
    CompanionHub fixture;
    const auto folder = fixture.companion_folder();
    std::filesystem::create_directories(folder / "server");
    testing::write_file(folder / "server" / "server.js", "");
    testing::make_executable(folder / "node", "#!/bin/sh\n"
                                              "n=0\n"
                                              "while :; do n=$((n+1)); echo \"[job $n] preparing clip\"; "
                                              "sleep 0.02; done\n");
    const Dispatcher dispatcher(fixture.hub);
    std::jthread watcher([&](const std::stop_token& stop) { run_download_watcher(fixture.hub, stop); });
    const auto toasts = [&] {
        const auto events = fixture.shell.events();
        return std::ranges::count_if(events, [](const auto& event) { return event.name == "toast"; });
    };
    // A cycle that waits for a line stops the companion only once the watcher has turned one of its
    // lines into a toast: a companion stopped at once may not have printed anything on a busy machine.
    const auto cycle = [&](bool wait_for_a_line) {
        const auto seen = toasts();
        const auto started = dispatcher.dispatch("start_companion", Json::object());
        const bool ok = started && started->has_value() && (**started)["state"] == "starting";
        const bool line = !wait_for_a_line || wait_until([&] { return toasts() > seen; });
        const auto stopped = dispatcher.dispatch("stop_companion", Json::object());
        return ok && line && stopped && stopped->has_value() && (**stopped)["state"] == "stopped";
    };
    // The first cycle starts what lives as long as the hub (the spawner thread, the toast timer).
    ASSERT_TRUE(cycle(true));
    const auto toasts_before_storm = toasts();
    // Each toast has a hide job of its own for the fixture's short display time; let the last one end.
    std::this_thread::sleep_for(fixture.hub.config().toast_display_time * 3);
    const Resources before = measure();

    constexpr int cycles = 200;
    constexpr int waiting_every = 50;
    int failed = 0;
    for (int round = 1; round <= cycles; ++round) {
        failed += cycle(round % waiting_every == 0) ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
    const auto toasts_after_storm = toasts();
    Resources after;
    const bool settled = wait_until([&] {
        after = measure();
        return after.no_more_than(before);
    });
    std::cout << "storm of " << cycles << " start/stop cycles: descriptors " << before.descriptors << " -> "
              << after.descriptors << ", threads " << before.threads << " -> " << after.threads << ", zombies "
              << before.zombies << " -> " << after.zombies << "\n";
    EXPECT_TRUE(settled);
    EXPECT_EQ(after.zombies, 0U);
    EXPECT_GE(toasts_after_storm, toasts_before_storm + cycles / waiting_every)
        << "the download lines of the storm were followed";
}

} // namespace
} // namespace brenvik_hub
