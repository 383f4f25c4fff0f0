#include "web_view.hpp"

#include "double_state.hpp"
#include "event_args.hpp"
#include "message_window.hpp"
#include "text.hpp"

#include <algorithm>
#include <cwctype>

namespace brenvik_double {

namespace {

// One header's value from a "Name: value\r\n…" block; names compare without regard to case.
std::wstring header_value(std::wstring_view headers, std::wstring_view name)
{
    const auto same = [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); };
    while (!headers.empty()) {
        const std::size_t end = std::min(headers.find(L'\n'), headers.size());
        std::wstring_view line = headers.substr(0, end);
        headers.remove_prefix(std::min(end + 1, headers.size()));
        const std::size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos || !std::ranges::equal(line.substr(0, colon), name, same)) {
            continue;
        }
        line.remove_prefix(colon + 1);
        const std::size_t first = line.find_first_not_of(L" \t");
        const std::size_t last = line.find_last_not_of(L" \t\r");
        return first == std::wstring_view::npos ? std::wstring() : std::wstring(line.substr(first, last - first + 1));
    }
    return {};
}

// A long run that posts thousands of answers neither keeps nor logs their texts, so that the
// host's memory is not the double's record of them.
bool forget_posted()
{
    static const bool forget = environment_variable(L"BRENVIK_WEBVIEW2_DOUBLE_FORGET_POSTED") == L"1";
    return forget;
}

} // namespace

WebView::WebView(int index, HWND window) : m_index(index), m_window(window), m_settings(make<Settings>(index))
{
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings)
{
    return m_closed ? invalid_state : give(ComPtr<ICoreWebView2Settings>(m_settings), settings);
}

HRESULT WebView::get_Source(LPWSTR* uri)
{
    if (m_closed) {
        return invalid_state;
    }
    const auto document = state().with_view(m_index, [](const ViewRecord& view) { return view.document; });
    return give(document.value_or(L"about:blank"), uri);
}

HRESULT WebView::Navigate(LPCWSTR uri)
{
    if (m_closed) {
        return invalid_state;
    }
    const std::wstring target = text_or_empty(uri);
    if (target.find(L':') == std::wstring::npos) {
        return E_INVALIDARG; // no scheme: not an absolute uri
    }
    state().with_view(m_index, [&](ViewRecord& view) { view.navigations.push_back(target); });
    log_event({{"event", "navigate"}, {"view", m_index}, {"uri", to_utf8(target)}});
    navigate_later(target);
    return S_OK;
}

HRESULT WebView::Reload()
{
    if (m_closed) {
        return invalid_state;
    }
    const auto document = state().with_view(m_index, [](ViewRecord& view) {
        ++view.reloads;
        return view.document;
    });
    log_event({{"event", "reload"}, {"view", m_index}});
    if (document) {
        navigate_later(*document);
    }
    return S_OK;
}

HRESULT
WebView::AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                             ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
{
    if (m_closed) {
        return invalid_state;
    }
    if (script == nullptr) {
        return E_INVALIDARG;
    }
    state().with_view(m_index, [&](ViewRecord& view) { view.scripts.emplace_back(script); });
    log_event({{"event", "script"}, {"view", m_index}, {"script", to_utf8(script)}});
    const std::wstring id = std::to_wstring(++m_last_script);
    if (handler != nullptr) {
        using Handler = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
        post_work(m_window, [done = ComPtr<Handler>(handler), id] { done->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    if (m_closed) {
        return invalid_state;
    }
    state().with_view(m_index, [&](ViewRecord& view) { view.filters.emplace_back(text_or_empty(uri), context); });
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    if (m_closed) {
        return invalid_state;
    }
    const std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> filter(text_or_empty(uri), context);
    return state().with_view(m_index, [&](ViewRecord& view) {
        const auto found = std::ranges::find(view.filters, filter);
        if (found == view.filters.end()) {
            return E_INVALIDARG; // never added
        }
        view.filters.erase(found);
        return S_OK;
    });
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json)
{
    if (m_closed) {
        return invalid_state;
    }
    const std::wstring text = text_or_empty(json);
    if (!nlohmann::json::accept(to_utf8(text))) {
        return E_INVALIDARG;
    }
    return post(text, &ViewRecord::posted, {{"event", "posted"}, {"view", m_index}, {"json", to_utf8(text)}});
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text)
{
    if (m_closed) {
        return invalid_state;
    }
    const std::wstring message = text_or_empty(text);
    return post(message, &ViewRecord::posted_strings,
                {{"event", "posted_string"}, {"view", m_index}, {"text", to_utf8(message)}});
}

HRESULT WebView::post(const std::wstring& message, std::vector<std::wstring> ViewRecord::*posted,
                      const nlohmann::json& event)
{
    const bool enabled = state().with_view(m_index, [&](ViewRecord& view) {
        if (!view.settings.get(Setting::IsWebMessageEnabled)) {
            return false;
        }
        ++view.posted_count;
        if (!forget_posted()) {
            (view.*posted).push_back(message);
        }
        return true;
    });
    if (!enabled) {
        return E_ACCESSDENIED;
    }
    if (!forget_posted()) {
        log_event(event);
    }
    return S_OK;
}

ResourceAnswer WebView::request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    if (!filtered(uri, context)) {
        return {};
    }
    const auto args = make<WebResourceRequestedArgs>(uri, context);
    m_web_resource_requested.raise(this, args.Get());
    return read_answer(args->response());
}

bool WebView::navigate_from_page(const std::wstring& uri)
{
    return navigate_now(uri, true);
}

void WebView::receive_message(const std::wstring& source, const std::wstring& message, bool as_string)
{
    // With messages disabled the page's postMessage throws, and nothing reaches the host.
    if (!state().with_view(m_index,
                           [](const ViewRecord& view) { return view.settings.get(Setting::IsWebMessageEnabled); })) {
        return;
    }
    const auto args = as_string ? make<WebMessageReceivedArgs>(source, json_string(message), message)
                                : make<WebMessageReceivedArgs>(source, message, std::nullopt);
    m_web_message_received.raise(this, args.Get());
}

bool WebView::request_new_window(const std::wstring& uri)
{
    const auto args = make<NewWindowRequestedArgs>(uri);
    m_new_window_requested.raise(this, args.Get());
    return args->handled();
}

void WebView::report_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
{
    const auto args = make<ProcessFailedArgs>(kind);
    m_process_failed.raise(this, args.Get());
}

void WebView::release_handlers()
{
    m_web_resource_requested.clear();
    m_web_message_received.clear();
    m_navigation_starting.clear();
    m_navigation_completed.clear();
    m_new_window_requested.clear();
    m_process_failed.clear();
}

bool WebView::navigate_now(const std::wstring& uri, bool user_initiated)
{
    const UINT64 id = ++m_last_navigation;
    const auto complete = [&](bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        const auto args = make<NavigationCompletedArgs>(success, status, id);
        m_navigation_completed.raise(this, args.Get());
    };
    const auto starting = make<NavigationStartingArgs>(uri, user_initiated, id);
    m_navigation_starting.raise(this, starting.Get());
    if (starting->cancelled()) {
        if (!m_closed) {
            complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        }
        return true;
    }
    if (m_closed) {
        return false;
    }
    const ResourceAnswer answer = request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    if (answer.filtered) {
        log_event({{"event", "document"},
                   {"view", m_index},
                   {"uri", to_utf8(uri)},
                   {"status", answer.status},
                   {"content_type", to_utf8(header_value(answer.headers, L"Content-Type"))}});
    }
    state().with_view(m_index, [&](ViewRecord& view) {
        view.document = uri;
        view.document_answer.reset();
        if (answer.filtered) {
            view.document_answer = DocumentAnswer{answer.status, answer.reason, answer.headers};
        }
    });
    if (m_closed) {
        return false;
    }
    // Without a network, a filtered document the host leaves unanswered cannot load.
    const bool success = !answer.filtered || (answer.answered && answer.status == 200);
    complete(success, success || answer.answered ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                 : COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
    return false;
}

void WebView::navigate_later(const std::wstring& uri)
{
    post_work(m_window, [view = ComPtr<WebView>(this), uri] {
        if (!view->m_closed) {
            view->navigate_now(uri, false);
        }
    });
}

bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const
{
    const auto filters = state().with_view(m_index, [](const ViewRecord& view) { return view.filters; });
    return std::ranges::any_of(filters, [&](const auto& filter) {
        const bool context_matches = filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.second == context;
        return context_matches && wildcard_match(filter.first, uri);
    });
}

} // namespace brenvik_double
