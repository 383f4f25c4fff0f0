#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace brenvik_hub {

// Keeps an event that may repeat in a loop (a web process that dies at every load) from filling
// the hub's log: at most `limit` + 1 lines within any period. The first `limit` are written, the
// next one as the last (its line says that more are left out), and the rest are dropped until
// the oldest written one has left the period.
class RepeatLimit {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict { Write, WriteLast, Drop };

    RepeatLimit(std::size_t limit, Clock::duration period) : m_limit(limit), m_period(period) {}

    Verdict note(Clock::time_point now)
    {
        while (!m_times.empty() && now - m_times.front() >= m_period) {
            m_times.pop_front();
        }
        if (m_times.size() > m_limit) {
            return Verdict::Drop;
        }
        m_times.push_back(now);
        return m_times.size() <= m_limit ? Verdict::Write : Verdict::WriteLast;
    }

private:
    std::size_t m_limit;
    Clock::duration m_period;
    std::deque<Clock::time_point> m_times;
};

} // namespace brenvik_hub
