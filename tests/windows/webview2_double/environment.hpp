#pragma once

// An environment, bound to the thread that created it: its controllers are made later on that
// thread's message loop, as the runtime makes them.

#include "com_object.hpp"

#include <cstddef>

namespace brenvik_double {

// The runtime version the double reports.
inline constexpr const wchar_t* runtime_version = L"120.0.0.0-double";

class Environment final : public ComObject<ICoreWebView2Environment> {
public:
    // `window` is the message window of the creating thread.
    Environment(std::size_t index, HWND window) : m_index(index), m_window(window) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override
    {
        return give(runtime_version, version);
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

private:
    std::size_t m_index;
    HWND m_window;
};

} // namespace brenvik_double
