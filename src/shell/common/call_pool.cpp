#include "shell/common/call_pool.hpp"
#include "os/thread_name.hpp"

namespace brenvik_hub::shell_common {

CallPool::CallPool(std::size_t max_threads) : m_max_threads(max_threads == 0 ? 1 : max_threads)
{
}

CallPool::~CallPool()
{
    std::vector<std::thread> threads;
    {
        std::scoped_lock lock(m_mutex);
        m_queue.clear();
        m_stopping = true;
        threads = std::move(m_threads);
    }
    m_changed.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
}

void CallPool::submit(std::function<void()> call)
{
    {
        std::scoped_lock lock(m_mutex);
        m_queue.push_back(std::move(call));
        if (m_idle == 0 && m_threads.size() < m_max_threads) {
            m_threads.emplace_back([this] {
                os::name_this_thread("page-calls");
                serve();
            });
            return;
        }
    }
    m_changed.notify_one();
}

void CallPool::serve()
{
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_idle;
            if (m_stopping) {
                return;
            }
            call = std::move(m_queue.front());
            m_queue.pop_front();
        }
        call();
    }
}

} // namespace brenvik_hub::shell_common
