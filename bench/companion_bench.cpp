// Companion supervision: what a status request's probe costs, and what one watcher poll costs
// in time and memory whatever the size of companion.log.

#include "core/companion/probe.hpp"
#include "core/companion/watcher.hpp"
#include "core/fixtures/companion_support.hpp"
#include "core/hub.hpp"
#include "dev_companion.hpp"
#include "os/port_owner.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <string>

namespace {

using namespace brenvik_hub;

// A desktop that does nothing, so that a poll's figures are the watcher's own.
class NullShell : public Shell {
public:
    bool window_exists(std::string_view) override { return true; }
    std::optional<Size> outer_size(std::string_view) override { return Size{340, 84}; }
    bool move_window(std::string_view, Point) override { return true; }
    bool show_window(std::string_view) override { return true; }
    bool hide_window(std::string_view) override { return true; }
    bool center_window(std::string_view) override { return true; }
    bool focus_window(std::string_view) override { return true; }
    std::optional<bool> is_visible(std::string_view) override { return false; }
    bool set_focusable(std::string_view, bool) override { return true; }
    bool show_topmost_without_activating(std::string_view) override { return true; }
    bool native_hide(std::string_view) override { return true; }
    bool clear_border_colour(std::string_view) override { return true; }
    std::optional<Monitor> monitor_at(Point) override { return Monitor{{0, 0, 1920, 1080}, 1.0}; }
    std::optional<Monitor> primary_monitor() override { return Monitor{{0, 0, 1920, 1080}, 1.0}; }
    void emit(std::string_view, const Json&) override { ++emitted; }
    void exit(int) override {}
    bool copy_to_clipboard(std::string_view) override { return false; }
    Result<std::filesystem::path> resource_dir() override { return data; }
    Result<std::filesystem::path> app_data_dir() override { return data; }

    std::filesystem::path data;
    std::size_t emitted = 0;
};

struct WatcherBench {
    testing::TempDir temp;
    NullShell shell;
    testing::FakeAutostart autostart;
    Hub hub{autostart, HubConfig{}};

    WatcherBench()
    {
        shell.data = temp.path();
        hub.attach(shell);
    }
    [[nodiscard]] std::filesystem::path log() const { return temp.path() / "companion.log"; }
};

constexpr std::string_view download_line = "[job 17] preparing https://video.example/watch?v=abc\n";

// Writes size bytes of ordinary companion output, ending with one download-start line.
void write_log(const std::filesystem::path& path, std::uint64_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string block = [] {
        std::string text;
        while (text.size() < 1 << 20) {
            text += "GET /health 200 0.2 ms; extension hello from 1.4.2\n";
        }
        return text;
    }();
    std::uint64_t written = 0;
    while (written + download_line.size() < size) {
        const auto take = std::min<std::uint64_t>(block.size(), size - download_line.size() - written);
        file.write(block.data(), static_cast<std::streamsize>(take));
        written += take;
    }
    // Keep the tail a complete line, then the download line.
    file << '\n' << download_line;
}

void BM_ProbeClosedPort(benchmark::State& state)
{
    const auto port = testing::free_port();
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe_health(port));
    }
}
BENCHMARK(BM_ProbeClosedPort)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ProbeLiveListener(benchmark::State& state)
{
    testing::CannedListener listener(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
        R"({"version":"0.1.0","ytdlp":"2025.01.01","ffmpeg":true,"extension":{"connected":true,"version":"1.4.2"}})");
    for (auto _ : state) {
        if (!probe_health(listener.port())) {
            state.SkipWithError("the listener did not answer");
            break;
        }
    }
}
BENCHMARK(BM_ProbeLiveListener)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The development companion on Node, as the hub meets it.
void BM_ProbeDevCompanion(benchmark::State& state)
{
    const bench::DevCompanion companion;
    if (!companion.failure().empty()) {
        state.SkipWithError(companion.failure().c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe_health(companion.port()));
    }
}
BENCHMARK(BM_ProbeDevCompanion)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What an answer adds before it counts: who holds the port, from the system's socket tables.
void BM_PortOwnerOfALiveListener(benchmark::State& state)
{
    std::uint16_t port = 0;
    const auto listener = testing::listen_loopback(port);
    for (auto _ : state) {
        if (os::loopback_listener_owner(port) != os::PortOwner::ThisUser) {
            state.SkipWithError("the listener's owner was not found");
            break;
        }
    }
}
BENCHMARK(BM_PortOwnerOfALiveListener)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WatcherPollNoNewBytes(benchmark::State& state)
{
    WatcherBench bench;
    write_log(bench.log(), 1024);
    bench.hub.state().log_offset.store(std::filesystem::file_size(bench.log()));
    for (auto _ : state) {
        poll_companion_log(bench.hub);
    }
}
BENCHMARK(BM_WatcherPollNoNewBytes)->Unit(benchmark::kMicrosecond);

// One new download line at the end of a log of the given size: the cost must not follow the size.
void BM_WatcherPollOneNewLine(benchmark::State& state)
{
    WatcherBench bench;
    write_log(bench.log(), static_cast<std::uint64_t>(state.range(0)));
    const auto size = std::filesystem::file_size(bench.log());
    for (auto _ : state) {
        bench.hub.state().log_offset.store(size - download_line.size());
        poll_companion_log(bench.hub);
    }
    if (bench.shell.emitted != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a poll missed the line");
    }
    state.counters["log_MiB"] = static_cast<double>(size) / (1 << 20);
}
BENCHMARK(BM_WatcherPollOneNewLine)->Arg(1024)->Arg(std::int64_t{100} << 20)->Unit(benchmark::kMicrosecond);

std::int64_t status_kib(std::string_view key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key)) {
            return std::stoll(line.substr(key.size()));
        }
    }
    return -1;
}

// Peak memory a poll adds over the resident size before it, for 10 000 new lines (three in four
// of them download starts) that arrived between two polls; the argument pads every line.
void BM_WatcherPollPeakMemory(benchmark::State& state)
{
    WatcherBench bench;
    const std::string padding(static_cast<std::size_t>(state.range(0)), 'p');
    {
        std::ofstream file(bench.log(), std::ios::binary);
        for (int i = 0; i < 10000; ++i) {
            file << (i % 4 == 0 ? "GET /health 200 " : "[job " + std::to_string(i) + "] preparing clip ") << padding
                 << '\n';
        }
    }
    std::int64_t worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.hub.state().log_offset.store(0);
        // Free heap pages go back to the system first, so the poll's own allocations show in
        // the peak; then VmHWM restarts from the current resident size.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto before = status_kib("VmRSS:");
        state.ResumeTiming();
        poll_companion_log(bench.hub);
        state.PauseTiming();
        worst = std::max(worst, status_kib("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["peak_extra_KiB"] = static_cast<double>(worst);
    state.counters["new_MiB"] = static_cast<double>(std::filesystem::file_size(bench.log())) / (1 << 20);
    state.counters["toasts_per_poll"] =
        static_cast<double>(bench.shell.emitted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WatcherPollPeakMemory)->Arg(0)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
