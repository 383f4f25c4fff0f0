#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>

namespace brenvik_hub::linux_shell {

// When the pages load again after their web process ended: at once for the first `limit` ends of
// any period, then no more often than that. A web process that fails at every start would
// otherwise be started again and again in a tight loop, for as long as the hub runs; paced, it
// costs a few starts a minute, and the pages come back by themselves once the cause has passed.
class ReloadPace {
public:
    using Clock = std::chrono::steady_clock;

    ReloadPace(std::size_t limit, Clock::duration period) : m_limit(limit), m_period(period) {}

    // The wait before the pages load again after an end noticed at `now`.
    Clock::duration wait(Clock::time_point now)
    {
        while (!m_starts.empty() && now - m_starts.front() >= m_period) {
            m_starts.pop_front();
        }
        // Starts are kept in order, those still to come included: the new one goes a period
        // after the one `limit` places before it.
        const Clock::time_point start =
            m_starts.size() < m_limit ? now : std::max(now, m_starts[m_starts.size() - m_limit] + m_period);
        m_starts.push_back(start);
        return start - now;
    }

private:
    std::size_t m_limit;
    Clock::duration m_period;
    std::deque<Clock::time_point> m_starts;
};

} // namespace brenvik_hub::linux_shell
