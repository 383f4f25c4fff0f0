#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brenvik_hub {

// One hide timer for all toasts. Each presentation re-arms it with its generation, so the toast
// hides display_time after the last presentation, however many arrive: a burst of thousands of
// download lines costs one thread, not one thread each.
class ToastTimer {
public:
    // on_expiry receives the generation the timer was last armed with.
    using Expiry = std::function<void(std::uint64_t generation)>;

    ToastTimer() = default;
    ToastTimer(const ToastTimer&) = delete;
    ToastTimer& operator=(const ToastTimer&) = delete;
    ~ToastTimer();

    void set_expiry(Expiry on_expiry);
    void arm(std::uint64_t generation, std::chrono::milliseconds delay);
    // Ends the timer thread; a later arm() starts it again.
    void stop();

private:
    void loop(const std::stop_token& stop);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    Expiry m_on_expiry;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::uint64_t m_generation = 0;
    std::jthread m_thread; // declared last: stopped and joined before the members above go
};

} // namespace brenvik_hub
