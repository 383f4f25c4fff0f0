#include "core/command_line/request_worker.hpp"

#include "os/thread_name.hpp"

namespace brenvik_hub {

void RequestWorker::post(std::function<void()> job)
{
    std::scoped_lock lock(m_mutex);
    if (m_stopped) {
        return;
    }
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable()) {
        m_thread = std::jthread([this](const std::stop_token& stop) {
            os::name_this_thread("requests");
            serve(stop);
        });
    }
    m_arrived.notify_one();
}

void RequestWorker::stop()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopped = true;
    }
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    std::scoped_lock lock(m_mutex);
    m_jobs.clear();
}

void RequestWorker::serve(const std::stop_token& stop)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            if (!m_arrived.wait(lock, stop, [this] { return !m_jobs.empty(); })) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace brenvik_hub
