#include "shell/linux/ui_thread.hpp"

#include <glib.h>

#include <vector>

namespace brenvik_hub::linux_shell {

UiThread::UiThread() : m_thread(std::this_thread::get_id())
{
}

UiThread::~UiThread()
{
    close();
}

void UiThread::post(std::function<void()> work)
{
    submit(std::move(work), [] {});
}

void UiThread::submit(std::function<void()> run, std::function<void()> abandon)
{
    struct Queued {
        std::shared_ptr<Queue> queue;
        std::shared_ptr<Job> job;
    };
    auto job = std::make_shared<Job>(Job{std::move(run), std::move(abandon)});
    {
        std::scoped_lock lock(m_queue->mutex);
        if (!m_queue->closed) {
            m_queue->pending.insert(job);
            // A plain idle source, not g_main_context_invoke: that would run the work on this
            // very thread whenever the loop is not running at that moment.
            GSource* source = g_idle_source_new();
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_callback(
                source,
                [](gpointer data) -> gboolean {
                    auto* queued = static_cast<Queued*>(data);
                    {
                        std::scoped_lock inner(queued->queue->mutex);
                        // Already abandoned by close().
                        if (queued->queue->pending.erase(queued->job) == 0) {
                            return G_SOURCE_REMOVE;
                        }
                    }
                    queued->job->run();
                    return G_SOURCE_REMOVE;
                },
                new Queued{m_queue, job}, [](gpointer data) { delete static_cast<Queued*>(data); });
            g_source_attach(source, nullptr);
            g_source_unref(source);
            return;
        }
    }
    job->abandon();
}

std::size_t UiThread::pending() const
{
    std::scoped_lock lock(m_queue->mutex);
    return m_queue->pending.size();
}

void UiThread::close()
{
    std::vector<std::shared_ptr<Job>> abandoned;
    {
        std::scoped_lock lock(m_queue->mutex);
        m_queue->closed = true;
        abandoned.assign(m_queue->pending.begin(), m_queue->pending.end());
        m_queue->pending.clear();
    }
    for (const auto& job : abandoned) {
        job->abandon();
    }
}

} // namespace brenvik_hub::linux_shell
