#pragma once

#include "shell/common/cross_thread_call.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

namespace brenvik_hub::linux_shell {

// GTK may only be touched from the thread that runs the main loop. Other threads post their
// work to it; window operations post and wait. Once the loop has ended, posted work that has
// not run yet is abandoned and later calls return their fallback at once, so no thread can
// wait for a loop that will never turn again.
class UiThread {
public:
    // The constructing thread becomes the UI thread.
    UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;
    ~UiThread();

    [[nodiscard]] bool is_current() const noexcept { return std::this_thread::get_id() == m_thread; }

    // Queues work for the main loop without waiting; dropped once closed.
    void post(std::function<void()> work);

    // Runs work on the UI thread and returns its value; directly when called there.
    template <class R, class F> [[nodiscard]] R call(F&& work, R fallback)
    {
        if (is_current()) {
            return std::forward<F>(work)();
        }
        return shell_common::call_and_wait(
            [this](std::function<void()> run, std::function<void()> abandon) {
                submit(std::move(run), std::move(abandon));
            },
            std::forward<F>(work), std::move(fallback));
    }

    // The loop has ended: abandon what is queued and refuse what comes.
    void close();
    // Work queued and not yet run.
    [[nodiscard]] std::size_t pending() const;

private:
    struct Job {
        std::function<void()> run;
        std::function<void()> abandon;
    };
    // Shared with the queued idle sources, which may outlive this object.
    struct Queue {
        mutable std::mutex mutex;
        bool closed = false;
        std::unordered_set<std::shared_ptr<Job>> pending;
    };
    void submit(std::function<void()> run, std::function<void()> abandon);

    std::thread::id m_thread;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

} // namespace brenvik_hub::linux_shell
