// One page call through the bridge's codec that both shells share: the request text a page
// posts, decoded, run through a handler that answers at once, and the answer text encoded, for a
// small and a large reply.

#include "shell/common/bridge_codec.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace brenvik_hub;

Json snapshot_sized()
{
    Json browsers = Json::array();
    for (const char* id : {"chrome", "edge", "brave", "vivaldi", "opera", "firefox"}) {
        browsers.push_back({{"id", id},
                            {"name", id},
                            {"family", "chromium"},
                            {"installed", true},
                            {"path", std::string("/usr/bin/") + id},
                            {"extensionsUrl", std::string(id) + "://extensions"},
                            {"storeReady", false}});
    }
    return {{"browsers", browsers},
            {"extensionPath", "/usr/lib/brenvik-hub/extension"},
            {"extensionConnected", false},
            {"extensionVersion", nullptr},
            {"companion",
             {{"state", "running"}, {"version", "1.4.0"}, {"ytdlp", true}, {"ffmpeg", true}, {"error", nullptr}}},
            {"firstRun", true}};
}

void BM_BridgeRoundTrip(benchmark::State& state, const char* name, Json reply)
{
    const PageCallHandler handler = [&reply](std::string_view, const Json&) -> std::optional<Reply> {
        return Reply(reply);
    };
    const std::string request = std::string(R"({"id":1,"name":")") + name + R"(","args":{}})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(shell_common::serve(handler, request));
    }
}

BENCHMARK_CAPTURE(BM_BridgeRoundTrip, toast_payload, "toast_payload",
                  Json{{"title", "Download started"}, {"body", "The browser download starts on its own."}});
BENCHMARK_CAPTURE(BM_BridgeRoundTrip, setup_snapshot, "setup_snapshot", snapshot_sized());

} // namespace
