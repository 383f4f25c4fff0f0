#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace brenvik_hub::testing {

// Polls until condition holds or the deadline passes; returns the last answer.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::milliseconds(15000))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace brenvik_hub::testing
