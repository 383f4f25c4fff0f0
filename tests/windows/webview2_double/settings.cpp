#include "settings.hpp"

#include "double_state.hpp"
#include "text.hpp"

namespace brenvik_double {

HRESULT Settings::get(Setting setting, BOOL* value) const
{
    if (value == nullptr) {
        return E_POINTER;
    }
    *value =
        state().with_view(m_view, [&](const ViewRecord& view) { return view.settings.get(setting); }) ? TRUE : FALSE;
    return S_OK;
}

HRESULT Settings::put(Setting setting, BOOL value) const
{
    state().with_view(m_view, [&](ViewRecord& view) { view.settings.set(setting, value != FALSE); });
    return S_OK;
}

HRESULT Settings::get_UserAgent(LPWSTR* value)
{
    return give(state().with_view(m_view, [](const ViewRecord& view) { return view.settings.user_agent; }), value);
}

HRESULT Settings::put_UserAgent(LPCWSTR value)
{
    state().with_view(m_view, [&](ViewRecord& view) { view.settings.user_agent = text_or_empty(value); });
    return S_OK;
}

} // namespace brenvik_double
