#include "shell/linux/ui_thread.hpp"

#include <glib.h>

namespace brenvik_hub::linux_shell {

namespace {

// A plain idle source, not g_main_context_invoke: that would run the work on the posting thread
// whenever the loop is not running at that moment. The source keeps its own runner, which does
// nothing once the queue is gone.
void wake_main_loop(const shell_common::UiQueue::Runner& runner)
{
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<shell_common::UiQueue::Runner*>(data))();
            return G_SOURCE_REMOVE;
        },
        new shell_common::UiQueue::Runner(runner),
        [](gpointer data) { delete static_cast<shell_common::UiQueue::Runner*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace

UiThread::UiThread() : m_thread(std::this_thread::get_id()), m_queue(&wake_main_loop)
{
}

} // namespace brenvik_hub::linux_shell
