/*
 * Groups the views' reports into outages. An outage opens when the first view reports an end and
 * closes when the last view still in m_reloading has loaded again. Views that join an open outage
 * get the wait already stored and cause no further log line.
 */
#include "shell/linux/web_process_log.hpp"

#include "core/log/events.hpp"

#include <string>
#include <utility>

namespace brenvik_hub::linux_shell {

namespace {

const char* end_text(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "the web process crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "the web process went past its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "the web process was ended by the hub";
    }
    return "the web process ended";
}

} // namespace

ReloadPace::Clock::duration WebProcessLog::ended(const void* view, WebKitWebProcessTerminationReason reason)
{
    // The views share one process: the first of them to report its end stands for all.
    const bool first = m_reloading.empty();
    m_reloading.insert(view);
    if (!first) {
        return m_wait;
    }
    // Taken before the check for a log, so the reloads are paced even without one.
    m_wait = m_pace.wait(ReloadPace::Clock::now());
    if (!m_log) {
        return m_wait;
    }
    switch (m_limit.note(RepeatLimit::Clock::now())) {
    case RepeatLimit::Verdict::Write:
        m_log(log_event::web_engine_failed(end_text(reason), "reloading the pages"));
        m_end_told = true;
        break;
    case RepeatLimit::Verdict::WriteLast:
        m_log(log_event::web_engine_failed(end_text(reason),
                                           "reloading the pages; more ends within a minute are left out"));
        m_end_told = true;
        break;
    case RepeatLimit::Verdict::Drop:
        // With the end left out of the log, the pages' return is left out too.
        m_end_told = false;
        break;
    }
    return m_wait;
}

void WebProcessLog::reloaded(const void* view)
{
    // Loads outside an outage stop here; with views A and B down, A's return stops here as well
    // and B's goes on.
    if (m_reloading.erase(view) == 0 || !m_reloading.empty()) {
        return;
    }
    if (std::exchange(m_end_told, false) && m_log) {
        m_log(log_event::web_engine_recovered("the pages are back"));
    }
}

} // namespace brenvik_hub::linux_shell
