// Browser setup: what one setup page poll costs (the page asks every 2.5 s while it waits).

#include "core/browsers/catalogue.hpp"
#include "core/browsers/detection.hpp"
#include "core/browsers/snapshot.hpp"
#include "core/hub.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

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

} // namespace
