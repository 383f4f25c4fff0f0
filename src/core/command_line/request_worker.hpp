#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brenvik_hub {

// One thread for the requests second launches hand over: their command bodies wait for window
// work on the UI thread, which delivers the hand-over, so they cannot run there. Started at the
// first request; requests still queued when it stops are dropped (their replies then never come,
// which the second copy reads as a hub that did not answer).
class RequestWorker {
public:
    RequestWorker() = default;
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;
    ~RequestWorker() { stop(); }

    void post(std::function<void()> job);
    // Waits for the request being answered, if any.
    void stop();

private:
    void serve(const std::stop_token& stop);

    std::mutex m_mutex;
    std::condition_variable_any m_arrived;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopped = false;
    std::jthread m_thread; // last: joined before the queue goes away
};

} // namespace brenvik_hub
