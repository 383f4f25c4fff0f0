#pragma once

#include "core/app_state.hpp"
#include "core/browsers/search_places.hpp"
#include "core/command_line/request_worker.hpp"
#include "core/log/hub_log.hpp"
#include "core/shell.hpp"
#include "core/toast_timer.hpp"
#include "os/autostart.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brenvik_hub {

struct HubConfig {
    std::uint16_t companion_port = 8765;
    // Anchors the development fallbacks of the companion bundle and the extension folder.
    std::filesystem::path build_source_dir;
    std::chrono::milliseconds toast_display_time{5000};
    std::chrono::milliseconds watcher_interval{1200};
    // The hub's own command-line arguments (without the program name).
    std::vector<std::string> arguments;
    // Where browser detection and the Downloads folder look (the real system by default).
    SearchPlaces browser_search;
};

// The build's own defaults (the build-time source folder included).
[[nodiscard]] HubConfig default_config(std::vector<std::string> arguments);

// What every command body and hook reaches: the shell, the state, the autostart facility and
// the configuration. Lives from before the shell is built until the process ends.
enum class CompanionState;

class Hub {
public:
    Hub(os::AutostartFacility& autostart, HubConfig config);
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;
    ~Hub();

    // The shell exists only once it is built; hooks and commands run after that.
    void attach(Shell& shell) noexcept { m_shell = &shell; }
    [[nodiscard]] Shell& shell() const noexcept { return *m_shell; }
    [[nodiscard]] AppState& state() noexcept { return m_state; }
    [[nodiscard]] os::AutostartFacility& autostart() const noexcept { return m_autostart; }
    [[nodiscard]] const HubConfig& config() const noexcept { return m_config; }
    [[nodiscard]] ToastTimer& toast_timer() noexcept { return m_toast_timer; }
    // The hub's own log; it writes once the start-up hook has opened it in the data folder.
    [[nodiscard]] HubLog& log() noexcept { return m_log; }
    // Logs the computed state when it differs from the last one logged, so that polls that find
    // the same state write nothing. foreign: another account holds the companion's port.
    void note_state(CompanionState state, const std::optional<std::string>& error, bool foreign);
    // The log's last line: a state that a page call still in flight computes afterwards (the
    // companion stopped by the end) is not logged after it.
    void note_end();
    // Where handed-over requests run.
    [[nodiscard]] RequestWorker& requests() noexcept { return m_requests; }
    // Starts the download-start watcher; it stops before the hub goes away.
    void start_watcher();
    // Stops the request worker, the watcher and the toast timer; called when the event loop has
    // ended.
    void stop_background();

private:
    Shell* m_shell = nullptr;
    os::AutostartFacility& m_autostart;
    HubConfig m_config;
    AppState m_state;
    HubLog m_log;
    std::mutex m_logged_state_mutex;
    std::optional<CompanionState> m_logged_state;
    bool m_ended = false;
    ToastTimer m_toast_timer;
    RequestWorker m_requests;
    std::jthread m_watcher; // last: joined before anything it uses is destroyed
};

} // namespace brenvik_hub
