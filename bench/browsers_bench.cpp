// Browser setup: what one setup page poll costs (the page asks every 2.5 s while it waits).

#include "core/browsers/catalogue.hpp"
#include "core/browsers/detection.hpp"
#include "core/browsers/snapshot.hpp"
#include "core/hub.hpp"
#include "dev_companion.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

using namespace brenvik_hub;

// One detection of a browser that is not installed, on this machine's real folders and PATH:
// every install folder and every PATH entry is tried.
void BM_DetectMissingBrowser(benchmark::State& state)
{
    const BrowserEntry& firefox = *browser_entry("firefox");
    const SearchPlaces places;
    for (auto _ : state) {
        benchmark::DoNotOptimize(find_browser_executable(firefox, places));
    }
}
BENCHMARK(BM_DetectMissingBrowser)->Unit(benchmark::kMicrosecond);

// A whole snapshot with no companion listening and no browser installed: two refused probes, six
// detections, the extension folder and the marker.
void BM_SetupSnapshotNothingThere(benchmark::State& state)
{
    testing::TempDir temp;
    testing::FakeShell shell;
    shell.data = temp.path() / "data";
    shell.resources = temp.path() / "resources";
    testing::FakeAutostart autostart;
    HubConfig config;
    config.companion_port = 1; // nothing listens on port 1
    config.browser_search.root = temp.path() / "root";
    Hub hub(autostart, config);
    hub.attach(shell);
    for (auto _ : state) {
        benchmark::DoNotOptimize(to_json(setup_snapshot(hub)).dump());
    }
}
BENCHMARK(BM_SetupSnapshotNothingThere)->Unit(benchmark::kMicrosecond);

// The calling thread's CPU time, in seconds.
double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A whole snapshot as the hub makes it while the setup page waits: this machine's folders and
// PATH, the development companion answering both probes. Range 0: back to back, so caches are
// warm; otherwise the thread first sleeps that many milliseconds, as between two polls, and
// starts cold. Timed in the thread's own CPU time, waits for the companion excluded.
void BM_SetupSnapshotRealSystem(benchmark::State& state)
{
    const bench::DevCompanion companion;
    if (!companion.failure().empty()) {
        state.SkipWithError(companion.failure().c_str());
        return;
    }
    testing::FakeShell shell;
    shell.data = companion.folder() / "data";
    shell.resources = companion.folder() / "resources";
    testing::FakeAutostart autostart;
    HubConfig config;
    config.companion_port = companion.port();
    Hub hub(autostart, config);
    hub.attach(shell);
    for (auto _ : state) {
        if (state.range(0) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        }
        const double start = thread_cpu_seconds();
        benchmark::DoNotOptimize(to_json(setup_snapshot(hub)).dump());
        state.SetIterationTime(thread_cpu_seconds() - start);
    }
}
BENCHMARK(BM_SetupSnapshotRealSystem)
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
