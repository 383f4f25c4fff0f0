#include "core/toast_timer.hpp"
#include "os/thread_name.hpp"

namespace brenvik_hub {

ToastTimer::~ToastTimer()
{
    stop();
}

void ToastTimer::stop()
{
    std::jthread thread;
    {
        std::scoped_lock lock(m_mutex);
        thread = std::move(m_thread);
        m_deadline.reset();
    }
    if (thread.joinable()) {
        thread.request_stop();
        thread.join();
    }
}

void ToastTimer::set_expiry(Expiry on_expiry)
{
    std::scoped_lock lock(m_mutex);
    m_on_expiry = std::move(on_expiry);
}

void ToastTimer::arm(std::uint64_t generation, std::chrono::milliseconds delay)
{
    {
        std::scoped_lock lock(m_mutex);
        m_generation = generation;
        m_deadline = std::chrono::steady_clock::now() + delay;
        if (!m_thread.joinable()) {
            m_thread = std::jthread([this](const std::stop_token& stop) {
                os::name_this_thread("toast-timer");
                loop(stop);
            });
        }
    }
    m_wake.notify_all();
}

void ToastTimer::loop(const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!m_deadline) {
            m_wake.wait(lock, stop, [this] { return m_deadline.has_value(); });
            continue;
        }
        const auto deadline = *m_deadline;
        if (m_wake.wait_until(lock, stop, deadline, [this, deadline] { return m_deadline != deadline; })) {
            continue; // re-armed (or cleared) meanwhile
        }
        if (stop.stop_requested()) {
            break;
        }
        m_deadline.reset();
        const auto generation = m_generation;
        auto expiry = m_on_expiry;
        // No lock is held while the window is hidden.
        lock.unlock();
        if (expiry) {
            expiry(generation);
        }
        lock.lock();
    }
}

} // namespace brenvik_hub
