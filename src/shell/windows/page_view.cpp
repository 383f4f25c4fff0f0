#include "shell/windows/page_view.hpp"

#include "content/builtin_content.hpp"
#include "core/json.hpp"
#include "os/win32/text.hpp"
#include "shell/common/bridge_codec.hpp"
#include "shell/common/page_content.hpp"

#include <shlwapi.h>

#include <cwchar>

namespace brenvik_hub::windows_shell {

namespace {

using webview2::ComPtr;
using webview2::CoTaskString;
using webview2::handler;
using webview2::OutString;
using webview2::text_of;

// Events kept for a page that has not loaded yet; the bridge keeps the last few of each itself.
constexpr std::size_t max_pending_events = 64;

bool is_own(const CoTaskString& uri)
{
    return shell_common::is_origin_uri(os::win32::to_utf8(text_of(uri)), page_origin);
}

// A drag is the one message a page posts as an object rather than a request text.
bool is_drag(const CoTaskString& json)
{
    const Json parsed = Json::parse(os::win32::to_utf8(text_of(json)), nullptr, false);
    return parsed.is_object() && parsed.size() == 1 && parsed.contains("drag") && parsed["drag"] == true;
}

// The window follows the pointer, as a press on a title bar does.
void begin_drag(HWND window)
{
    // The logical primary button: the right one for a user who swapped the buttons.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
    if ((GetAsyncKeyState(primary) & 0x8000) == 0) {
        return; // released already: there is nothing to follow
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

std::wstring response_headers(std::string_view content_type)
{
    std::string headers = "Content-Type: " + std::string(content_type);
    for (const auto& [name, value] : shell_common::page_headers) {
        headers += "\n" + std::string(name) + ": " + std::string(value);
    }
    return os::win32::to_wide(headers);
}

void set_settings(ICoreWebView2* view)
{
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(&settings)) || !settings) {
        return;
    }
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
#ifdef NDEBUG
    settings->put_AreDevToolsEnabled(FALSE);
#else
    settings->put_AreDevToolsEnabled(TRUE);
#endif
    if (ComPtr<ICoreWebView2Settings3> settings3; SUCCEEDED(settings.As(&settings3))) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    if (ComPtr<ICoreWebView2Settings4> settings4; SUCCEEDED(settings.As(&settings4))) {
        settings4->put_IsGeneralAutofillEnabled(FALSE);
        settings4->put_IsPasswordAutosaveEnabled(FALSE);
    }
    if (ComPtr<ICoreWebView2Settings5> settings5; SUCCEEDED(settings.As(&settings5))) {
        settings5->put_IsPinchZoomEnabled(FALSE);
    }
    if (ComPtr<ICoreWebView2Settings6> settings6; SUCCEEDED(settings.As(&settings6))) {
        settings6->put_IsSwipeNavigationEnabled(FALSE);
    }
}

} // namespace

PageView::PageView(HostWindow& host, std::string page, UiThread& ui, shell_common::PageCalls& calls, std::string bridge,
                   Owner& owner)
    : m_host(host), m_page(std::move(page)), m_ui(ui), m_calls(calls), m_bridge(std::move(bridge)), m_owner(owner)
{
    m_host.set_content(this);
}

PageView::~PageView()
{
    m_host.set_content(nullptr);
    ++m_generation;
    close_controller();
}

void PageView::attach(ComPtr<ICoreWebView2Environment> environment)
{
    close_controller();
    m_environment = std::move(environment);
    const std::uint64_t generation = ++m_generation;
    if (!m_environment) {
        return;
    }
    // The view is made later, through this thread's message loop.
    const auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, generation, alive = std::weak_ptr<int>(m_alive)](HRESULT result, ICoreWebView2Controller* made) {
            if (alive.expired()) {
                return S_OK;
            }
            return created(generation, result, made);
        });
    if (const HRESULT asked = m_environment->CreateCoreWebView2Controller(m_host.handle(), done.Get()); FAILED(asked)) {
        m_environment.Reset();
        m_owner.view_failed(asked);
    }
}

void PageView::detach()
{
    ++m_generation;
    close_controller();
    m_environment.Reset();
}

HRESULT PageView::created(std::uint64_t generation, HRESULT result, ICoreWebView2Controller* made)
{
    if (generation != m_generation) {
        if (made != nullptr) {
            made->Close(); // an older request's view, overtaken by a newer one
        }
        return S_OK;
    }
    if (FAILED(result) || made == nullptr) {
        m_owner.view_failed(FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    m_controller = made;
    if (const HRESULT got = m_controller->get_CoreWebView2(&m_view); FAILED(got) || !m_view) {
        close_controller();
        m_owner.view_failed(FAILED(got) ? got : E_POINTER);
        return S_OK;
    }
    configure();
    set_memory_low(!m_host.visible());
    listen();
    follow_rasterization_scale();
    resized();
    m_view->AddScriptToExecuteOnDocumentCreated(os::win32::to_wide(m_bridge).c_str(), nullptr);
    const std::wstring everything = os::win32::to_wide(std::string(page_origin) + "/*");
    m_view->AddWebResourceRequestedFilter(everything.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    m_view->Navigate(os::win32::to_wide(std::string(page_origin) + "/" + m_page).c_str());
    return S_OK;
}

void PageView::configure()
{
    // Transparent where the page draws nothing, so its rounded panel shows the desktop around it.
    if (ComPtr<ICoreWebView2Controller2> controller2; SUCCEEDED(m_controller.As(&controller2))) {
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
    // Visible for good, even while the window is hidden: a view made visible again after being
    // hidden may first present a blank or stale frame, and these windows are hidden most of the
    // time and shown on a click or a download, so each showing could flash. The price is that a
    // hidden page counts as shown, to the engine and to itself.
    m_controller->put_IsVisible(TRUE);
    set_settings(m_view.Get());
}

void PageView::listen()
{
    const std::weak_ptr<int> alive = m_alive;
    EventRegistrationToken token{};
    m_view->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>([this, alive](
                                                                   ICoreWebView2*,
                                                                   ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (!alive.expired()) {
                serve_resource(args);
            }
            return S_OK;
        }).Get(),
        &token);
    m_view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>([this,
                                                              alive](ICoreWebView2*,
                                                                     ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (!alive.expired()) {
                receive_message(args);
            }
            return S_OK;
        }).Get(),
        &token);
    // Nothing but the hub's own pages is ever shown in a hub window.
    m_view->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler>([this,
                                                              alive](ICoreWebView2*,
                                                                     ICoreWebView2NavigationStartingEventArgs* args) {
            CoTaskString uri;
            args->get_Uri(OutString(uri));
            if (!is_own(uri)) {
                args->put_Cancel(TRUE);
            } else if (!alive.expired()) {
                m_loaded = false;
            }
            return S_OK;
        }).Get(),
        &token);
    m_view->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler>([this, alive](
                                                                  ICoreWebView2*,
                                                                  ICoreWebView2NavigationCompletedEventArgs* /*args*/) {
            if (alive.expired() || !m_view) {
                return S_OK;
            }
            CoTaskString source;
            m_view->get_Source(OutString(source));
            if (!is_own(source)) {
                return S_OK;
            }
            m_loaded = true;
            for (const auto& event : std::exchange(m_pending, {})) {
                post(event);
            }
            // Only now may the window show: before, it would be an empty pane that takes clicks.
            m_host.content_ready();
            m_owner.page_loaded();
            return S_OK;
        }).Get(),
        &token);
    // Links the pages mean to open go through the hub's open commands; nothing opens a window.
    m_view->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>([](ICoreWebView2*,
                                                                ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
        }).Get(),
        &token);
    m_view->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler>([this, alive](ICoreWebView2*,
                                                                      ICoreWebView2ProcessFailedEventArgs* args) {
            if (!alive.expired()) {
                process_failed(args);
            }
            return S_OK;
        }).Get(),
        &token);
    // Alt+F4 inside the page is the window's close request, as on its frame.
    m_controller->add_AcceleratorKeyPressed(
        handler<ICoreWebView2AcceleratorKeyPressedEventHandler>([this](
                                                                    ICoreWebView2Controller*,
                                                                    ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            args->get_KeyEventKind(&kind);
            args->get_VirtualKey(&key);
            if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN && key == VK_F4) {
                args->put_Handled(TRUE);
                PostMessageW(m_host.handle(), WM_CLOSE, 0, 0);
            }
            return S_OK;
        }).Get(),
        &token);
}

void PageView::follow_rasterization_scale()
{
    // The runtime draws at the monitor's scale times the user's text size; the window is sized
    // for the same scale, so no text or button is cut off when the text size is above 100 %.
    webview2::ComPtr<ICoreWebView2Controller3> controller3;
    if (FAILED(m_controller.As(&controller3))) {
        return; // an older runtime, which draws at the monitor's scale alone
    }
    const auto take = [this](ICoreWebView2Controller* controller) {
        webview2::ComPtr<ICoreWebView2Controller3> scaled;
        double scale = 0;
        if (controller != nullptr && SUCCEEDED(controller->QueryInterface(IID_PPV_ARGS(&scaled))) &&
            SUCCEEDED(scaled->get_RasterizationScale(&scale))) {
            m_host.content_scale(scale);
        }
    };
    take(m_controller.Get());
    EventRegistrationToken token{};
    controller3->add_RasterizationScaleChanged(
        handler<ICoreWebView2RasterizationScaleChangedEventHandler>([take, alive = std::weak_ptr<int>(m_alive)](
                                                                        ICoreWebView2Controller* sender, IUnknown*) {
            if (!alive.expired()) {
                take(sender);
            }
            return S_OK;
        }).Get(),
        &token);
}

void PageView::serve_resource(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request)) || !request) {
        return;
    }
    CoTaskString uri;
    if (FAILED(request->get_Uri(OutString(uri)))) {
        return;
    }
    const auto key = shell_common::content_key(os::win32::to_utf8(text_of(uri)), page_origin);
    const auto asset = key ? content::load(*key) : std::nullopt;
    ComPtr<IStream> body;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (asset) {
        body = webview2::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                                 static_cast<UINT>(asset->bytes.size())));
        m_environment->CreateWebResourceResponse(body.Get(), 200, L"OK", response_headers(asset->content_type).c_str(),
                                                 &response);
    } else {
        // Anything outside the table, however it is spelled, is simply not there.
        body = webview2::adopt(SHCreateMemStream(nullptr, 0));
        m_environment->CreateWebResourceResponse(body.Get(), 404, L"Not Found",
                                                 response_headers("text/plain; charset=utf-8").c_str(), &response);
    }
    if (response) {
        args->put_Response(response.Get());
    }
}

void PageView::receive_message(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    CoTaskString source;
    const HRESULT got_source = args->get_Source(OutString(source));
    if (FAILED(got_source) || !is_own(source)) {
        return; // only the hub's own pages are answered
    }
    CoTaskString text;
    const HRESULT got_text = args->TryGetWebMessageAsString(OutString(text));
    if (SUCCEEDED(got_text) && text) {
        if (std::wcslen(text.get()) > shell_common::max_request_bytes) {
            return;
        }
        const std::uint64_t generation = m_generation;
        const std::weak_ptr<int> alive = m_alive;
        m_calls.submit(os::win32::to_utf8(text_of(text)),
                       [this, generation, alive, &ui = m_ui](std::optional<std::string> answer) {
                           if (!answer) {
                               return; // no id: nothing to answer
                           }
                           ui.post([this, generation, alive, json = std::move(*answer)] {
                               if (!alive.expired()) {
                                   this->answer(generation, json);
                               }
                           });
                       });
        return;
    }
    CoTaskString json;
    const HRESULT got_json = args->get_WebMessageAsJson(OutString(json));
    if (SUCCEEDED(got_json) && is_drag(json)) {
        begin_drag(m_host.handle());
    }
}

void PageView::process_failed(ICoreWebView2ProcessFailedEventArgs* args)
{
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) {
        return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // Every view of the environment is closed with it; the shell makes them anew.
        close_controller();
        m_owner.browser_gone();
        return;
    }
    if ((kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
         kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) &&
        m_view) {
        // The pages are the hub's only surface: the page comes back rather than stay blank, as
        // often as the engine allows.
        m_owner.page_failed(*this);
    }
}

void PageView::reload()
{
    if (m_view) {
        m_loaded = false;
        m_view->Reload();
    }
}

void PageView::answer(std::uint64_t generation, const std::string& json)
{
    if (generation == m_generation && m_view) {
        post(json);
    }
}

void PageView::deliver(const std::string& event_json)
{
    if (m_loaded && m_view) {
        post(event_json);
        return;
    }
    if (m_pending.size() == max_pending_events) {
        m_pending.erase(m_pending.begin());
    }
    m_pending.push_back(event_json);
}

void PageView::post(const std::string& json)
{
    m_view->PostWebMessageAsJson(os::win32::to_wide(json).c_str());
}

void PageView::close_controller()
{
    m_loaded = false;
    m_host.content_lost();
    m_view.Reset();
    if (m_controller) {
        m_controller->Close();
        m_controller.Reset();
    }
}

void PageView::resized()
{
    if (!m_controller) {
        return;
    }
    RECT client{};
    GetClientRect(m_host.handle(), &client);
    m_controller->put_Bounds(client);
}

void PageView::moved()
{
    if (m_controller) {
        m_controller->NotifyParentWindowPositionChanged();
    }
}

void PageView::shown()
{
    // A view made while its window was hidden may stay blank or ignore clicks until its bounds
    // change, and a resize while hidden may be lost: both are told again.
    resized();
    moved();
    set_memory_low(false);
}

void PageView::hidden()
{
    set_memory_low(true);
    m_owner.window_hidden();
}

void PageView::set_memory_low(bool low)
{
    if (ComPtr<ICoreWebView2_19> view19; m_view && SUCCEEDED(m_view.As(&view19))) {
        view19->put_MemoryUsageTargetLevel(low ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                               : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    }
}

void PageView::activated()
{
    // The keyboard goes to the page, so its keys work and the popup's focus loss is seen.
    if (m_controller) {
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

} // namespace brenvik_hub::windows_shell
