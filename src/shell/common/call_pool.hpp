#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvik_hub::shell_common {

// The threads that run page calls. A command body may block for seconds on a probe, so calls
// never run on the UI thread; a few threads, started on demand, serve all three pages.
class CallPool {
public:
    explicit CallPool(std::size_t max_threads);
    CallPool(const CallPool&) = delete;
    CallPool& operator=(const CallPool&) = delete;
    CallPool(CallPool&&) = delete;
    CallPool& operator=(CallPool&&) = delete;
    // Lets running calls finish, drops queued ones and joins the threads.
    ~CallPool();

    void submit(std::function<void()> call);

private:
    void serve(const std::stop_token& stop);

    std::size_t m_max_threads;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_idle = 0;
    std::vector<std::jthread> m_threads;
};

} // namespace brenvik_hub::shell_common
