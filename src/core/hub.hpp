#pragma once

#include "core/app_state.hpp"
#include "core/browsers/search_places.hpp"
#include "core/shell.hpp"
#include "core/toast_timer.hpp"
#include "os/autostart.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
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
    // Starts the download-start watcher; it stops before the hub goes away.
    void start_watcher();
    // Stops the watcher and the toast timer; called when the event loop has ended.
    void stop_background();

private:
    Shell* m_shell = nullptr;
    os::AutostartFacility& m_autostart;
    HubConfig m_config;
    AppState m_state;
    ToastTimer m_toast_timer;
    std::jthread m_watcher; // last: joined before anything it uses is destroyed
};

} // namespace brenvik_hub
