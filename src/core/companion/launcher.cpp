#include "core/companion/launcher.hpp"

#include "core/browsers/display_path.hpp"
#include "core/companion/answer.hpp"
#include "core/companion/probe.hpp"
#include "core/data_dir.hpp"
#include "core/hub.hpp"
#include "core/log/events.hpp"
#include "core/texts/texts.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "os/termination.hpp"

#include <string>
#include <system_error>

namespace brenvik_hub {

namespace {

// The programs' file names on each platform.
#ifdef _WIN32
constexpr std::string_view runtime_file = "node.exe";
constexpr std::string_view video_tool_file = "yt-dlp.exe";
constexpr std::string_view log_viewer = "notepad";
#else
constexpr std::string_view runtime_file = "node";
constexpr std::string_view video_tool_file = "yt-dlp";
// The desktop's default opener for the log's type.
constexpr std::string_view log_viewer = "xdg-open";
#endif

bool has_server_script(const std::filesystem::path& folder)
{
    std::error_code error;
    // Follows links; a folder of that name does not count.
    return std::filesystem::is_regular_file(folder / "server" / "server.js", error);
}

Result<std::filesystem::path> companion_folder(Hub& hub)
{
    auto resources = hub.shell().resource_dir();
    if (!resources) {
        return fail(texts::english("core.app_resources", {{"reason", resources.error().message}}));
    }
    if (auto installed = *resources / "companion"; has_server_script(installed)) {
        return installed;
    }
    // The development fallback only exists in builds that fixed a source folder.
    if (const auto& source = hub.config().build_source_dir; !source.empty()) {
        if (auto development = source / "companion"; has_server_script(development)) {
            return development;
        }
    }
    return fail(texts::english("core.companion_missing"));
}

} // namespace

std::filesystem::path companion_runtime_name()
{
    return std::filesystem::path(runtime_file);
}

Result<CompanionStatus> start_companion(Hub& hub)
{
    AppState& state = hub.state();
    const auto port = hub.config().companion_port;
    // A hub asked to end during the probe starts nothing it would have to stop again. Nor does an
    // answer on the port, whoever's: another account's companion holds the port this one needs.
    if (probe_companion(port).answered() || os::termination_requested()) {
        return companion_status(hub);
    }
    {
        auto child = state.companion_child.lock();
        if (!child) {
            return fail(texts::english("core.companion_lock"));
        }
        if (auto& record = **child) {
            const auto exited = record->has_exited();
            if (exited && !*exited) {
                return build_status(probe_companion(port), true, state);
            }
            record.reset();
        }

        auto folder = companion_folder(hub);
        if (!folder) {
            return std::unexpected(folder.error());
        }
        std::error_code error;
        const auto base = std::filesystem::absolute(*folder, error);
        if (!error) {
            *folder = base;
        }
        const auto runtime = *folder / companion_runtime_name();
        if (!std::filesystem::is_regular_file(runtime, error)) {
            return fail(texts::english("core.node_missing"));
        }
        auto data = hub_data_dir(hub.shell());
        if (!data) {
            return std::unexpected(data.error());
        }
        auto output = os::open_for_shared_append(*data / companion_log_name);
        if (!output) {
            return fail(texts::english("core.companion_log", {{"reason", output.error().text()}}));
        }
        auto errors = os::duplicate(*output);
        if (!errors) {
            return fail(texts::english("core.companion_log", {{"reason", errors.error().text()}}));
        }

        os::LaunchSpec spec;
        spec.program = runtime;
        spec.arguments = {"server/server.js"};
        spec.working_folder = *folder;
        spec.environment = {
            {"HOST", std::string(companion_host)},
            {"PORT", std::to_string(port)},
            {"YTDLP_PATH", path_text(*folder / "server" / "bin" / video_tool_file)},
        };
        spec.standard_output = &*output;
        spec.standard_error = &*errors;
        auto started = os::spawn(spec);
        if (!started) {
            return fail(texts::english("core.companion_start", {{"reason", started.error().text()}}));
        }
        hub.log().write(log_event::companion_launched(runtime, started->id()));
        **child = std::move(*started);
        // Lock order: the process lock is held, the error lock comes second.
        if (auto recorded = state.companion_error.lock()) {
            **recorded = std::nullopt;
        }
    }
    return companion_status(hub);
}

Result<std::filesystem::path> companion_log_path(Hub& hub)
{
    auto folder = hub_data_dir(hub.shell());
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return *folder / companion_log_name;
}

Result<void> open_log(Hub& hub)
{
    auto path = companion_log_path(hub);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (auto opened = os::start_detached(os::find_program(log_viewer), path_text(*path)); !opened) {
        return fail(texts::english("core.companion_log", {{"reason", opened.error().text()}}));
    }
    return {};
}

} // namespace brenvik_hub
