#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brenvik_hub::shell_common {

// Hands work to another thread through submit(run, abandon) and waits for its value. Exactly one
// of the two runs: `run` on the other thread, or `abandon` when that thread will never turn
// again, which answers with the fallback. Both shells' UI threads call through this.
template <class R, class Submit, class F> [[nodiscard]] R call_and_wait(Submit&& submit, F&& work, R fallback)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<R> value;
    };
    auto answer = std::make_shared<Answer>();
    auto give = [answer](R value) {
        std::scoped_lock lock(answer->mutex);
        answer->value = std::move(value);
        answer->given.notify_all();
    };
    std::forward<Submit>(submit)([&work, give] { give(work()); }, [give, fallback] { give(fallback); });
    std::unique_lock lock(answer->mutex);
    answer->given.wait(lock, [&] { return answer->value.has_value(); });
    return std::move(answer->value).value_or(std::move(fallback));
}

} // namespace brenvik_hub::shell_common
