#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace brenvik_hub::windows_shell {

// How many failures of the web engine are mended at once: a browser that dies at every start (an
// injected security product, a broken graphics driver, a damaged runtime) must not have the hub
// make its environment and views anew in a tight loop.
class RecoveryBudget {
public:
    using Clock = std::chrono::steady_clock;

    RecoveryBudget(std::size_t limit, std::chrono::milliseconds period) : m_limit(limit), m_period(period) {}

    // Notes a failure at `now`; true while it is within the budget, so it may be mended at once.
    bool allow(Clock::time_point now)
    {
        forget_before(now);
        m_failures.push_back(now);
        return m_failures.size() <= m_limit;
    }

    // True while the failures of the last period have used the budget up.
    [[nodiscard]] bool used_up(Clock::time_point now)
    {
        forget_before(now);
        return m_failures.size() >= m_limit;
    }

private:
    void forget_before(Clock::time_point now)
    {
        while (!m_failures.empty() && now - m_failures.front() >= m_period) {
            m_failures.pop_front();
        }
    }

    std::size_t m_limit;
    std::chrono::milliseconds m_period;
    std::deque<Clock::time_point> m_failures;
};

} // namespace brenvik_hub::windows_shell
