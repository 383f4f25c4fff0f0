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

class Environment final
    : public ComObject<ICoreWebView2Environment5, ICoreWebView2Environment, ICoreWebView2Environment2,
                       ICoreWebView2Environment3, ICoreWebView2Environment4> {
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
    // The browser process has ended: raises BrowserProcessExited.
    void announce_browser_exited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);
    // Whether its browser is to fail once a view of it is made, and once it has been told to.
    [[nodiscard]] bool browser_to_fail() const { return m_browser_to_fail; }
    void browser_failed() { m_browser_to_fail = false; }

    // Newer versions are not answered where the test plays an older runtime.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;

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
    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                       ICoreWebView2WebResourceRequest**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                       EventRegistrationToken* token) override
    {
        return m_browser_process_exited.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override
    {
        return m_browser_process_exited.remove(token);
    }

private:
    std::size_t m_index;
    HWND m_window;
    bool m_browser_to_fail;
    EventList<ICoreWebView2NewBrowserVersionAvailableEventHandler> m_new_browser_version;
    EventList<ICoreWebView2BrowserProcessExitedEventHandler> m_browser_process_exited;
};

// A view of the environment has closed: when it was the last, the browser process ends and says
// so soon, from the environment's thread (unless the test holds it back).
void view_closed(std::size_t environment, HWND window, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind);

} // namespace brenvik_double
