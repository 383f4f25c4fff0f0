#include "event_args.hpp"

#include <cstdint>

namespace brenvik_double {

HRESULT WebMessageReceivedArgs::TryGetWebMessageAsString(LPWSTR* text)
{
    if (text == nullptr) {
        return E_POINTER;
    }
    if (!m_text) {
        *text = nullptr;
        return E_INVALIDARG; // the page posted something other than a string
    }
    return give(*m_text, text);
}

AcceleratorKeyPressedArgs::AcceleratorKeyPressedArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key)
    : m_kind(kind), m_key(key)
{
    const bool up = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    const bool system =
        kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    m_status.RepeatCount = 1;
    m_status.ScanCode = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    m_status.IsMenuKeyDown = system ? TRUE : FALSE;
    m_status.WasKeyDown = up ? TRUE : FALSE;
    m_status.IsKeyReleased = up ? TRUE : FALSE;
}

HRESULT AcceleratorKeyPressedArgs::get_KeyEventLParam(INT* lparam)
{
    // The bits of WM_KEYDOWN's lParam: repeat count, scan code, context (Alt) and transition.
    std::uint32_t bits = m_status.RepeatCount | (m_status.ScanCode << 16);
    if (m_status.IsMenuKeyDown != FALSE) {
        bits |= 1U << 29;
    }
    if (m_status.IsKeyReleased != FALSE) {
        bits |= (1U << 30) | (1U << 31);
    }
    return give(static_cast<INT>(bits), lparam);
}

} // namespace brenvik_double
