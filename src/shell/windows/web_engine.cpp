#include "shell/windows/web_engine.hpp"

#include "shell/common/bridge_script.hpp"
#include "shell/windows/hidden_window.hpp"

#include <algorithm>
#include <system_error>

namespace brenvik_hub::windows_shell {

namespace {

constexpr const wchar_t* timer_class = L"CorvaneStableEngine";
constexpr UINT_PTR retry_timer = 1;
// Posted when a window was hidden: the check for an update waiting runs after the hide is done.
constexpr UINT check_update_message = WM_APP + 1;

HWND make_timer_window(void* owner, WNDPROC procedure)
{
    auto window = make_hidden_window(timer_class, procedure, owner, HiddenWindowKind::MessageOnly,
                                     "the web engine's timer window");
    return window ? *window : nullptr;
}

} // namespace

WebEngine::WebEngine(std::unique_ptr<webview2::Loader> loader, std::filesystem::path user_data,
                     std::vector<std::chrono::milliseconds> pauses)
    : m_loader(std::move(loader)), m_user_data(std::move(user_data)), m_pauses(std::move(pauses)),
      m_bridge(shell_common::bridge_script(shell_common::Transport::WebView2)),
      m_timer_window(make_timer_window(this, &WebEngine::procedure))
{
}

WebEngine::~WebEngine()
{
    destroy_hidden_window(m_timer_window);
    // Views first: they close their controllers while the environment still exists.
    m_views.clear();
}

Result<std::unique_ptr<WebEngine>> WebEngine::create(const std::filesystem::path& loader_folder,
                                                     std::filesystem::path user_data,
                                                     std::vector<std::chrono::milliseconds> pauses)
{
    auto loader = webview2::Loader::load(loader_folder);
    if (!loader) {
        return std::unexpected(loader.error());
    }
    // Asked of the loader, not the registry: a per-user runtime leaves no machine-wide keys.
    if (auto version = (*loader)->runtime_version(); !version) {
        return std::unexpected(version.error());
    }
    std::error_code error;
    std::filesystem::create_directories(user_data, error);
    return std::unique_ptr<WebEngine>(new WebEngine(std::move(*loader), std::move(user_data), std::move(pauses)));
}

void WebEngine::add_view(HostWindow& host, std::string page, UiThread& ui, shell_common::PageCalls& calls)
{
    PageView::Owner& owner = *this;
    m_views.push_back(std::make_unique<PageView>(host, std::move(page), ui, calls, m_bridge, owner));
    if (m_environment) {
        m_views.back()->attach(m_environment);
    }
}

void WebEngine::start()
{
    if (m_starting || m_gave_up || m_retry_waiting) {
        return;
    }
    m_starting = true;
    const auto done = webview2::handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, alive = std::weak_ptr<int>(m_alive)](HRESULT result, ICoreWebView2Environment* environment) {
            return alive.expired() ? S_OK : environment_created(result, environment);
        });
    if (FAILED(m_loader->create_environment(m_user_data, done.Get()))) {
        m_starting = false;
        refused();
    }
}

HRESULT WebEngine::environment_created(HRESULT result, ICoreWebView2Environment* environment)
{
    m_starting = false;
    if (FAILED(result) || environment == nullptr) {
        refused();
        return S_OK;
    }
    m_environment = environment;
    // An updated runtime is used only by an environment made after it was installed.
    EventRegistrationToken token{};
    m_environment->add_NewBrowserVersionAvailable(
        webview2::handler<ICoreWebView2NewBrowserVersionAvailableEventHandler>(
            [this, alive = std::weak_ptr<int>(m_alive)](ICoreWebView2Environment*, IUnknown*) {
                if (!alive.expired()) {
                    m_update_waiting = true;
                    window_hidden();
                }
                return S_OK;
            })
            .Get(),
        &token);
    for (auto& view : m_views) {
        if (!m_environment) {
            break; // a view refused at once, and this try is over
        }
        view->attach(m_environment);
    }
    return S_OK;
}

void WebEngine::refused()
{
    if (m_gave_up || m_retry_waiting) {
        return; // another view's refusal of the same try
    }
    drop_views();
    if (m_refusals < m_pauses.size() && m_timer_window != nullptr) {
        m_retry_waiting = true;
        SetTimer(m_timer_window, retry_timer, static_cast<UINT>(m_pauses[m_refusals].count()), nullptr);
        ++m_refusals;
        return;
    }
    // As if no runtime were installed: the shell shows its message about the runtime instead.
    m_gave_up = true;
    if (m_given_up) {
        m_given_up();
    }
}

void WebEngine::drop_views()
{
    m_environment.Reset();
    for (auto& view : m_views) {
        view->detach();
    }
}

void WebEngine::rebuild()
{
    drop_views();
    start();
}

void WebEngine::browser_gone()
{
    // Every view of the old environment reports it; one new environment serves them all.
    if (!m_environment) {
        return;
    }
    m_update_waiting = false;
    m_environment.Reset();
    start();
}

void WebEngine::view_failed(HRESULT /*result*/)
{
    refused();
}

void WebEngine::page_loaded()
{
    if (std::ranges::all_of(m_views, [](const auto& view) { return view->has_view(); })) {
        m_refusals = 0;
    }
}

void WebEngine::window_hidden()
{
    if (m_update_waiting && m_timer_window != nullptr) {
        PostMessageW(m_timer_window, check_update_message, 0, 0);
    }
}

LRESULT CALLBACK WebEngine::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* engine = owner_of<WebEngine>(window);
    if (engine == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == WM_TIMER && wparam == retry_timer) {
        KillTimer(window, retry_timer);
        engine->m_retry_waiting = false;
        engine->start();
        return 0;
    }
    if (message == check_update_message) {
        // Taken up only while nobody looks at a page: the views are made anew and load hidden.
        const bool all_hidden =
            std::ranges::none_of(engine->m_views, [](const auto& view) { return view->window_visible(); });
        if (engine->m_update_waiting && all_hidden && engine->m_environment) {
            engine->m_update_waiting = false;
            engine->rebuild();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void WebEngine::emit(const std::string& event_json)
{
    for (auto& view : m_views) {
        view->deliver(event_json);
    }
}

} // namespace brenvik_hub::windows_shell
