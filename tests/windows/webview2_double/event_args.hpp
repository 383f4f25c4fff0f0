#pragma once

// The arguments of the events the double raises, holding what the event reports and what the
// host's handler answers (Cancel, Handled, NewWindow).

#include "com_object.hpp"

#include <optional>
#include <string>

namespace brenvik_double {

class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 id)
        : m_uri(std::move(uri)), m_user_initiated(user_initiated ? TRUE : FALSE), m_id(id)
    {
    }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(m_user_initiated, value); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give(FALSE, value); }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give(m_cancel, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override
    {
        m_cancel = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(m_id, id); }

    [[nodiscard]] bool cancelled() const { return m_cancel != FALSE; }

private:
    std::wstring m_uri;
    BOOL m_user_initiated;
    UINT64 m_id;
    BOOL m_cancel = FALSE;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : m_success(success ? TRUE : FALSE), m_status(status), m_id(id)
    {
    }

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return give(m_success, success); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override
    {
        return give(m_status, status);
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(m_id, id); }

private:
    BOOL m_success;
    COREWEBVIEW2_WEB_ERROR_STATUS m_status;
    UINT64 m_id;
};

// A message the page posted: `text` is set when it posted a string.
class WebMessageReceivedArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageReceivedArgs(std::wstring source, std::wstring json, std::optional<std::wstring> text)
        : m_source(std::move(source)), m_json(std::move(json)), m_text(std::move(text))
    {
    }

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give(m_source, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return give(m_json, json); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

private:
    std::wstring m_source;
    std::wstring m_json;
    std::optional<std::wstring> m_text;
};

class NewWindowRequestedArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowRequestedArgs(std::wstring uri) : m_uri(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override
    {
        m_new_window = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override { return give(m_new_window, window); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override
    {
        m_handled = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give(m_handled, handled); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give(TRUE, value); }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }

    [[nodiscard]] bool handled() const { return m_handled != FALSE; }

private:
    std::wstring m_uri;
    ComPtr<ICoreWebView2> m_new_window;
    BOOL m_handled = FALSE;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override
    {
        return give(m_kind, kind);
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

class BrowserProcessExitedArgs final : public ComObject<ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    explicit BrowserProcessExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : m_kind(kind) {}

    HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override
    {
        return give(m_kind, kind);
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override { return give(UINT32{0}, id); }

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND m_kind;
};

// A single key stroke (repeat count 1), its lParam and key status as a window would get them.
class AcceleratorKeyPressedArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorKeyPressedArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key);

    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override
    {
        return give(m_kind, kind);
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override { return give(m_key, key); }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override;
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override
    {
        return give(m_status, status);
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give(m_handled, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override
    {
        m_handled = handled;
        return S_OK;
    }

    [[nodiscard]] bool handled() const { return m_handled != FALSE; }

private:
    COREWEBVIEW2_KEY_EVENT_KIND m_kind;
    UINT m_key;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS m_status{};
    BOOL m_handled = FALSE;
};

} // namespace brenvik_double
