#include "core/hub.hpp"

#include "core/companion/status.hpp"
#include "core/companion/watcher.hpp"
#include "core/log/events.hpp"
#include "core/toast.hpp"
#include "core/tray_name.hpp"
#include "os/thread_name.hpp"

#ifndef BRENVIK_SOURCE_DIR
#define BRENVIK_SOURCE_DIR ""
#endif

namespace brenvik_hub {

HubConfig default_config(std::vector<std::string> arguments)
{
    HubConfig config;
    config.build_source_dir = BRENVIK_SOURCE_DIR;
    config.arguments = std::move(arguments);
    return config;
}

Hub::Hub(os::AutostartFacility& autostart, HubConfig config) : m_autostart(autostart), m_config(std::move(config))
{
    m_toast_timer.set_expiry([this](std::uint64_t generation) {
        // A later toast re-armed the timer with its own generation.
        if (m_state.toast_generation.load() == generation && m_shell != nullptr) {
            hide_toast(*m_shell);
        }
    });
}

Hub::~Hub()
{
    stop_background();
}

void Hub::stop_background()
{
    m_requests.stop();
    if (m_watcher.joinable()) {
        m_watcher.request_stop();
        m_watcher.join();
    }
    m_toast_timer.stop();
}

void Hub::note_state(CompanionState state, const std::optional<std::string>& error, bool foreign)
{
    {
        std::scoped_lock lock(m_logged_state_mutex);
        if (m_ended || m_logged_state == state) {
            return;
        }
        const auto from = m_logged_state;
        m_logged_state = state;
        m_log.write(log_event::state_changed(from, state, error));
        // Under the lock, so that the icon hears the states in order; the shell does not wait.
        if (m_shell != nullptr) {
            m_shell->describe_tray(tray_description(state));
        }
    }
    if (foreign && error) {
        m_log.write(log_event::foreign_owner(*error));
    }
}

void Hub::note_end()
{
    std::scoped_lock lock(m_logged_state_mutex);
    m_ended = true;
    m_log.write(log_event::quit("the hub ends"));
}

void Hub::start_watcher()
{
    m_watcher = std::jthread([this](const std::stop_token& stop) {
        os::name_this_thread("watcher");
        run_download_watcher(*this, stop);
    });
}

} // namespace brenvik_hub
