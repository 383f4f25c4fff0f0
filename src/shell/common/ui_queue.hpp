#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace brenvik_hub::shell_common {

// Work for the UI thread, queued from any thread. Each platform supplies only the wake-up: the
// queue asks it to have the loop call the runner soon, and the loop does. Once closed (the loop
// has ended), queued work is abandoned and new work is abandoned at once, so nobody waits for a
// loop that will never turn again.
class UiQueue {
public:
    // Runs what is queued; safe to call after the queue itself is gone (it then does nothing).
    class Runner {
    public:
        void operator()() const;

    private:
        friend class UiQueue;
        struct State;
        explicit Runner(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };
    // Called, with no lock held, when work arrives in an empty queue.
    using Wake = std::function<void(const Runner& runner)>;

    explicit UiQueue(Wake wake);
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;
    UiQueue(UiQueue&&) = delete;
    UiQueue& operator=(UiQueue&&) = delete;
    ~UiQueue();

    // Exactly one of the two runs: `run` on the UI thread, or `abandon` once the queue is closed.
    void submit(std::function<void()> run, std::function<void()> abandon);
    // On the UI thread: runs the queued work, including work queued meanwhile.
    void run_pending() const { m_runner(); }
    void close();
    [[nodiscard]] std::size_t pending() const;

private:
    [[nodiscard]] Runner::State& state() const { return *m_runner.m_state; }

    // Holds the state shared with the wake-ups, which may outlive the queue.
    Runner m_runner;
    Wake m_wake;
};

} // namespace brenvik_hub::shell_common
