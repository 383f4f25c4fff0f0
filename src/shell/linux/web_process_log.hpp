#pragma once

#include "core/log/repeat_limit.hpp"
#include "core/shell.hpp"

#include <webkit2/webkit2.h>

#include <set>

namespace brenvik_hub::linux_shell {

// Tells the hub's log when the web process that the pages share ends and when the pages it took
// with it have loaded again: one line for the end, however many views report it, and one for
// their return. An end that repeats in a loop is written a few times a minute at most. Lives on
// the UI thread.
class WebProcessLog {
public:
    explicit WebProcessLog(LogSink log) : m_log(std::move(log)) {}

    // A view's web process has ended; the view loads its page again.
    void ended(const void* view, WebKitWebProcessTerminationReason reason);
    // A view that was loading again after an end has finished.
    void reloaded(const void* view);

private:
    LogSink m_log;
    std::set<const void*> m_reloading;
    bool m_end_told = false;
    RepeatLimit m_limit{3, std::chrono::minutes(1)};
};

} // namespace brenvik_hub::linux_shell
