#pragma once

#include "shell/common/cross_thread_call.hpp"
#include "shell/common/ui_queue.hpp"

#include <cstddef>
#include <functional>
#include <thread>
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
    UiThread(UiThread&&) = delete;
    UiThread& operator=(UiThread&&) = delete;
    ~UiThread() = default;

    [[nodiscard]] bool is_current() const noexcept { return std::this_thread::get_id() == m_thread; }

    // Queues work for the main loop without waiting; dropped once closed.
    void post(std::function<void()> work)
    {
        m_queue.submit(std::move(work), [] {});
    }

    // Runs work on the UI thread and returns its value; directly when called there.
    template <class R, class F> [[nodiscard]] R call(F&& work, R fallback)
    {
        if (is_current()) {
            return std::forward<F>(work)();
        }
        return shell_common::call_and_wait(
            [this](std::function<void()> run, std::function<void()> abandon) {
                m_queue.submit(std::move(run), std::move(abandon));
            },
            std::forward<F>(work), std::move(fallback));
    }

    // The loop has ended: abandon what is queued and refuse what comes.
    void close() { m_queue.close(); }
    // Work queued and not yet run.
    [[nodiscard]] std::size_t pending() const { return m_queue.pending(); }

private:
    std::thread::id m_thread;
    // The portable queue; this thread's part is only the wake-up, an idle source on the loop.
    shell_common::UiQueue m_queue;
};

} // namespace brenvik_hub::linux_shell
