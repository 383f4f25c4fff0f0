#pragma once

#include "core/shell.hpp"
#include "shell/common/call_pool.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brenvik_hub::shell_common {

// The native half of `hub.invoke`, whatever carries the messages: a request text is decoded and
// run through the page-call handler on a worker thread, never on the UI thread, and its answer
// text handed back for the back-end to deliver.
class PageCalls {
public:
    // Called on the worker with the answer text, or with nothing when the request carried no id
    // to answer.
    using Answer = std::function<void(std::optional<std::string> answer)>;

    // Page calls at once: enough that a slow probe in one page does not hold up another.
    static constexpr std::size_t default_threads = 4;

    explicit PageCalls(std::size_t threads = default_threads);

    void set_handler(PageCallHandler handler);
    // False once shut down; the answer is then never called.
    bool submit(std::string request, Answer answer);
    // The same on the calling thread, for a back-end that has threads of its own for its calls.
    bool run_here(const std::string& request, const Answer& answer);
    // Waits for running calls; queued ones are dropped. Called after the loop has ended.
    void shut_down();

private:
    std::mutex m_mutex;
    PageCallHandler m_handler;
    std::unique_ptr<CallPool> m_pool;
};

} // namespace brenvik_hub::shell_common
