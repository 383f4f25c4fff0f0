#pragma once

#include "core/log/repeat_limit.hpp"
#include "core/shell.hpp"
#include "shell/linux/reload_pace.hpp"

#include <webkit2/webkit2.h>

#include <set>

namespace brenvik_hub::linux_shell {

// Tells the hub's log when the web process that the pages share ends and when the pages it took
// with it have loaded again: one line for the end, however many views report it, and one for
// their return. An end that repeats in a loop is written a few times a minute at most, and the
// pages' loading again is paced (ReloadPace). Lives on the UI thread.
class WebProcessLog {
public:
    explicit WebProcessLog(LogSink log) : m_log(std::move(log)) {}

    // A view's web process has ended; the view loads its page again after the wait returned,
    // the same for every view that reports this end.
    ReloadPace::Clock::duration ended(const void* view, WebKitWebProcessTerminationReason reason);
    // A view that was loading again after an end has finished.
    void reloaded(const void* view);

private:
    LogSink m_log;
    std::set<const void*> m_reloading;
    bool m_end_told = false;
    RepeatLimit m_limit{3, std::chrono::minutes(1)};
    // Ten a minute: far more than ends by chance (an out-of-memory kill, an update of the engine
    // under a running hub), few enough that a process failing at every start costs little.
    ReloadPace m_pace{10, std::chrono::minutes(1)};
    ReloadPace::Clock::duration m_wait{};
};

} // namespace brenvik_hub::linux_shell
