#include "shell/common/ui_queue.hpp"

namespace brenvik_hub::shell_common {

struct UiQueue::Runner::State {
    struct Job {
        std::function<void()> run;
        std::function<void()> abandon;
    };
    mutable std::mutex mutex;
    bool closed = false;
    std::deque<Job> jobs;
};

void UiQueue::Runner::operator()() const
{
    for (;;) {
        State::Job job;
        {
            std::scoped_lock lock(m_state->mutex);
            if (m_state->closed || m_state->jobs.empty()) {
                return;
            }
            job = std::move(m_state->jobs.front());
            m_state->jobs.pop_front();
        }
        job.run();
    }
}

UiQueue::UiQueue(Wake wake) : m_runner(std::make_shared<Runner::State>()), m_wake(std::move(wake))
{
}

UiQueue::~UiQueue()
{
    close();
}

void UiQueue::submit(std::function<void()> run, std::function<void()> abandon)
{
    bool wake = false;
    {
        std::scoped_lock lock(state().mutex);
        if (!state().closed) {
            state().jobs.push_back({std::move(run), std::move(abandon)});
            // One wake-up serves everything queued until the runner empties the queue.
            wake = state().jobs.size() == 1;
            abandon = nullptr;
        }
    }
    if (abandon) {
        abandon();
        return;
    }
    if (wake && m_wake) {
        m_wake(m_runner);
    }
}

void UiQueue::close()
{
    std::deque<Runner::State::Job> abandoned;
    {
        std::scoped_lock lock(state().mutex);
        state().closed = true;
        abandoned.swap(state().jobs);
    }
    for (auto& job : abandoned) {
        job.abandon();
    }
}

std::size_t UiQueue::pending() const
{
    std::scoped_lock lock(state().mutex);
    return state().jobs.size();
}

} // namespace brenvik_hub::shell_common
