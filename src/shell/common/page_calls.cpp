#include "shell/common/page_calls.hpp"

#include "shell/common/bridge_codec.hpp"

namespace brenvik_hub::shell_common {

PageCalls::PageCalls(std::size_t threads) : m_pool(std::make_unique<CallPool>(threads))
{
}

void PageCalls::set_handler(PageCallHandler handler)
{
    std::scoped_lock lock(m_mutex);
    m_handler = std::move(handler);
}

bool PageCalls::submit(std::string request, Answer answer)
{
    std::scoped_lock lock(m_mutex);
    if (!m_pool) {
        return false;
    }
    m_pool->submit([handler = m_handler, request = std::move(request), answer = std::move(answer)] {
        answer(serve(handler, request));
    });
    return true;
}

bool PageCalls::run_here(const std::string& request, const Answer& answer)
{
    PageCallHandler handler;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_pool) {
            return false;
        }
        handler = m_handler;
    }
    answer(serve(handler, request));
    return true;
}

void PageCalls::shut_down()
{
    std::unique_ptr<CallPool> pool;
    {
        std::scoped_lock lock(m_mutex);
        pool = std::move(m_pool);
    }
    pool.reset(); // joins outside the lock: a running call may submit nothing, but may take time
}

} // namespace brenvik_hub::shell_common
