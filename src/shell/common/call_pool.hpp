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
    void serve();

    std::size_t m_max_threads;
    std::mutex m_mutex;
    // A plain condition variable, notified after the lock is released: the woken thread finds
    // nothing held. (One that also waits for a stop token signals under an inner lock, on which
    // the woken thread blocked at once: a second switch for every call.)
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace brenvik_hub::shell_common
