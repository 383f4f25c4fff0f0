/*
 * Imitates the WebView2 COM interface ICoreWebView2 for a host, with a second set of methods that
 * play the page and the browser. The host registers handlers through the add_ methods, which share
 * one private helper and keep a separate list for each supported event; the page-side methods are
 * the counterpart that gives those handlers something to answer. Navigation has an immediate form
 * that yields the host's verdict and a deferred form that yields nothing. Closing starts with
 * shut_down, after which registrations are refused, and ends with release_handlers. The rest of
 * the interface answers E_NOTIMPL.
 */
#pragma once

// The web view: what the host asks of it is recorded in the view's state, navigations run their
// events later on the view's thread, and the control exports raise what pages and the browser
// would (messages, resource requests, navigations, new windows, failures).

#include "com_object.hpp"
#include "double_state.hpp"
#include "event_list.hpp"
#include "settings.hpp"
#include "web_resource.hpp"

#include <string>
#include <vector>

namespace brenvik_double {

// ERROR_INVALID_STATE is 5023 (0x139F), so the macro gives 0x8007139F, a failure code that
// FAILED() recognises. Being inline, the constant can sit in a header included by several sources
// without duplicate definitions.
inline const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The class is final, so nothing can derive from it to supply a missing override: each pure
// virtual method of the interface needs a body here or the class cannot be instantiated.
class WebView final : public ComObject<ICoreWebView2> {
public:
    WebView(int index, HWND window);

    // By COM convention the pointer handed out carries its own reference, which the caller
    // releases; the view's own reference in m_settings is separate.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    // By WebView2 convention the caller frees this string with CoTaskMemFree, so it has to come
    // from the matching COM allocator and not from a std::wstring buffer.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    // No token identifies a filter, so the URI and context pair is all that the removal has to
    // find it by.
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;

    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override
    {
        return add(m_web_resource_requested, handler, token);
    }
    // Unlike add_, the remove_ methods do not look at m_closed, so a host can still unregister
    // after shut_down. A token carries no event type, so it must go back to the remove_ method of
    // the event that issued it; the compiler cannot catch a mix-up.
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override
    {
        return m_web_resource_requested.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override
    {
        return add(m_web_message_received, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override
    {
        return m_web_message_received.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override
    {
        return add(m_navigation_starting, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override
    {
        return m_navigation_starting.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override
    {
        return add(m_navigation_completed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override
    {
        return m_navigation_completed.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override
    {
        return add(m_new_window_requested, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override
    {
        return m_new_window_requested.remove(token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override
    {
        return add(m_process_failed, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override
    {
        return m_process_failed.remove(token);
    }

    // Not imitated.
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
    // These stubs touch none of their arguments: no handler is kept and no token is written. A
    // caller must check the result before using an output, which still holds whatever it held
    // before the call.
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                                 EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                                EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                                 EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    // This takes the same handler type as add_NavigationStarting, so wiring it to
    // m_navigation_starting would compile and silently mix frame handlers with main ones.
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                          EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                           EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                      EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                      EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
    // The completion handler is never invoked, so a host that waits for it without checking the
    // returned E_NOTIMPL would wait forever. CapturePreview and CallDevToolsProtocolMethod behave
    // the same way.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                               ICoreWebView2DevToolsProtocolEventReceiver**) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                       EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                       EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }

    // What the page and the browser do, on the view's thread.
    ResourceAnswer request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
    // A navigation the page starts (a link followed): true when the host cancelled it.
    bool navigate_from_page(const std::wstring& uri);
    // as_string is passed separately because the text alone cannot tell the two kinds apart: 42
    // may be a JSON number or a string of two characters.
    void receive_message(const std::wstring& source, const std::wstring& message, bool as_string);
    // True when the host handled it.
    bool request_new_window(const std::wstring& uri);
    void report_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

    // Closing, in the controller's two steps.
    void shut_down() { m_closed = true; }
    // shut_down only sets the flag and leaves the lists as they were, so handlers stay registered
    // until this step. Setting the flag first matters: a handler added between the two steps is
    // refused. If a handler holds a reference to the view while a list holds one to the handler,
    // neither count can reach zero until the list lets go.
    void release_handlers();

private:
    // Handler is deduced from both the list and the pointer, so passing a handler to another
    // event's list fails to compile unless both events share a handler type.
    template <class Handler> HRESULT add(EventList<Handler>& list, Handler* handler, EventRegistrationToken* token)
    {
        // Only one branch runs: before shut_down the list's own result is returned, afterwards the
        // caller gets 0x8007139F and neither the list nor the token is touched.
        return m_closed ? invalid_state : list.add(handler, token);
    }
    // Runs a whole navigation: true when the host cancelled it.
    bool navigate_now(const std::wstring& uri, bool user_initiated);
    // Returns nothing because the host's verdict is not known yet when the call returns. The URI
    // arrives by reference and may be gone by the time the work runs, so that work needs its own
    // copy.
    void navigate_later(const std::wstring& uri);
    // Records a message to the page, unless the settings disable messages.
    HRESULT post(const std::wstring& message, std::vector<std::wstring> ViewRecord::*posted,
                 const nlohmann::json& event);
    // Const, so asking whether a request matches cannot change the view, and nodiscard because the
    // answer is its only result.
    [[nodiscard]] bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

    int m_index;
    // A plain handle with no owning wrapper: destroying the view does not destroy the window.
    HWND m_window;
    // A plain bool without a lock or atomic, so it must be read and written on one thread.
    bool m_closed = false;
    // 64 bits wide to match the UINT64 navigation id that WebView2 event arguments report.
    UINT64 m_last_navigation = 0;
    unsigned m_last_script = 0;
    // The ComPtr keeps the settings alive as long as the view, even if the host releases the
    // pointer it got from get_Settings.
    ComPtr<Settings> m_settings;
    // Supporting another event takes a list here plus add_ and remove_ bodies in place of the
    // stubs; going through the shared add keeps the closed check.
    EventList<ICoreWebView2WebResourceRequestedEventHandler> m_web_resource_requested;
    EventList<ICoreWebView2WebMessageReceivedEventHandler> m_web_message_received;
    EventList<ICoreWebView2NavigationStartingEventHandler> m_navigation_starting;
    EventList<ICoreWebView2NavigationCompletedEventHandler> m_navigation_completed;
    EventList<ICoreWebView2NewWindowRequestedEventHandler> m_new_window_requested;
    EventList<ICoreWebView2ProcessFailedEventHandler> m_process_failed;
};

} // namespace brenvik_double
