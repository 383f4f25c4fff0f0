#pragma once

// The handlers registered for one event, called in the order they were added.

#include "com_object.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace brenvik_double {

// Tokens are unique in the process, as the runtime's are: one event's token never removes a
// handler of another.
inline std::int64_t next_event_token()
{
    static std::atomic<std::int64_t> last{0};
    return ++last;
}

template <class Handler> class EventList {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token)
    {
        if (handler == nullptr) {
            return E_INVALIDARG;
        }
        if (token == nullptr) {
            return E_POINTER;
        }
        token->value = next_event_token();
        m_handlers.emplace_back(token->value, handler);
        return S_OK;
    }

    HRESULT remove(EventRegistrationToken token)
    {
        std::erase_if(m_handlers, [&](const auto& entry) { return entry.first == token.value; });
        return S_OK;
    }

    // A handler that adds or removes handlers changes the next raise, not this one.
    template <class Sender, class Arguments> void raise(Sender* sender, Arguments* arguments) const
    {
        const auto handlers = m_handlers;
        for (const auto& entry : handlers) {
            entry.second->Invoke(sender, arguments);
        }
    }

    void clear() { m_handlers.clear(); }

private:
    std::vector<std::pair<std::int64_t, ComPtr<Handler>>> m_handlers;
};

} // namespace brenvik_double
