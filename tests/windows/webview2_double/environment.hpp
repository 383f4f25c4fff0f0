#pragma once

// An environment, bound to the thread that created it: its controllers are made later on that
// thread's message loop, as the runtime makes them.

#include "com_object.hpp"
#include "event_list.hpp"

#include "double_state.hpp"

#include <cstddef>

namespace brenvik_double {

// The runtime version the double reports.
inline constexpr const wchar_t* runtime_version = L"120.0.0.0-double";

class Environment final : public ComObject<ICoreWebView2Environment> {
public:
    // `window` is the message window of the creating thread. Registers the environment.
    Environment(EnvironmentRecord record, HWND window);
    ~Environment() override;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    Environment(Environment&&) = delete;
    Environment& operator=(Environment&&) = delete;

    [[nodiscard]] std::size_t index() const { return m_index; }
    // An updated runtime is installed: raises NewBrowserVersionAvailable.
    void announce_new_version() { m_new_browser_version.raise(this, static_cast<IUnknown*>(nullptr)); }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override
    {
        return give(runtime_version, version);
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) override
    {
        return m_new_browser_version.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) override
    {
        return m_new_browser_version.remove(token);
    }

private:
    std::size_t m_index;
    HWND m_window;
    EventList<ICoreWebView2NewBrowserVersionAvailableEventHandler> m_new_browser_version;
};

} // namespace brenvik_double
