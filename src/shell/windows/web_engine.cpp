#include "shell/windows/web_engine.hpp"

#include "core/log/events.hpp"
#include "os/win32/text.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/windows/hidden_window.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>
#include <utility>

namespace brenvik_hub::windows_shell {

namespace {

using webview2::ComPtr;

constexpr const wchar_t* timer_class = L"CorvaneStableEngine";
constexpr UINT_PTR retry_timer = 1;
// The old browser process of an update has had its time to end.
constexpr UINT_PTR browser_exit_timer = 2;
// Given up with a runtime installed: the next try of its own.
constexpr UINT_PTR slow_retry_timer = 3;
// Posted when a window was hidden: the check for an update waiting runs after the hide is done.
constexpr UINT check_update_message = WM_APP + 1;

HWND make_timer_window(void* owner, WNDPROC procedure)
{
    auto window = make_hidden_window(timer_class, procedure, owner, HiddenWindowKind::MessageOnly,
                                     "the web engine's timer window");
    return window ? *window : nullptr;
}

// "the environment was refused (HRESULT 0x80070020)"
std::string refusal(const char* what, HRESULT result)
{
    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), "0x%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " was refused (HRESULT " + code.data() + ")";
}

} // namespace

void WebEngine::report(const std::string& event) const
{
    if (m_log) {
        m_log(event);
    }
}

WebEngine::WebEngine(std::unique_ptr<webview2::Loader> loader, std::filesystem::path user_data, EngineTimes times)
    : m_loader(std::move(loader)), m_user_data(std::move(user_data)), m_times(std::move(times)),
      m_bridge(shell_common::bridge_script(shell_common::Transport::WebView2)),
      m_recoveries(m_times.recoveries, m_times.recovery_period),
      m_timer_window(make_timer_window(this, &WebEngine::procedure))
{
}

WebEngine::~WebEngine()
{
    destroy_hidden_window(m_timer_window);
    // Views first: they close their controllers while the environment still exists.
    m_views.clear();
    if (ComPtr<ICoreWebView2Environment5> retiring; m_retiring && SUCCEEDED(m_retiring.As(&retiring))) {
        retiring->remove_BrowserProcessExited(m_exit_token);
    }
}

Result<std::unique_ptr<WebEngine>> WebEngine::create(const std::filesystem::path& loader_folder,
                                                     std::filesystem::path user_data, EngineTimes times)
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
    return std::unique_ptr<WebEngine>(new WebEngine(std::move(*loader), std::move(user_data), std::move(times)));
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
    if (m_starting || m_retry_waiting || m_retiring || (m_gave_up && !m_single_try)) {
        return;
    }
    m_starting = true;
    const auto done = webview2::handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, alive = std::weak_ptr<int>(m_alive)](HRESULT result, ICoreWebView2Environment* environment) {
            return alive.expired() ? S_OK : environment_created(result, environment);
        });
    if (const HRESULT asked = m_loader->create_environment(m_user_data, done.Get()); FAILED(asked)) {
        m_starting = false;
        refused(refusal("the environment", asked));
    }
}

bool WebEngine::try_again()
{
    if (!m_gave_up || !m_runtime_present) {
        return false;
    }
    if (!m_single_try) {
        m_single_try = true;
        start();
    }
    return true;
}

HRESULT WebEngine::environment_created(HRESULT result, ICoreWebView2Environment* environment)
{
    m_starting = false;
    if (FAILED(result) || environment == nullptr) {
        refused(refusal("the environment", FAILED(result) ? result : E_POINTER));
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

void WebEngine::refused(const std::string& what)
{
    if (m_retry_waiting || (m_gave_up && !m_single_try)) {
        return; // another view's refusal of the same try
    }
    drop_views();
    m_failure_reported = true;
    if (m_gave_up) {
        // The one try asked for after giving up: given up again, until the next.
        report(log_event::web_engine_failed(what, "given up again until the next try"));
        m_single_try = false;
        if (m_given_up) {
            m_given_up(PagesGone::WindowsFailed);
        }
        return;
    }
    if (m_refusals < m_times.pauses.size() && m_timer_window != nullptr) {
        report(log_event::web_engine_failed(what, log_event::trying_again_in(m_times.pauses[m_refusals])));
        m_retry_waiting = true;
        SetTimer(m_timer_window, retry_timer, static_cast<UINT>(m_times.pauses[m_refusals].count()), nullptr);
        ++m_refusals;
        return;
    }
    report(log_event::web_engine_failed(what, "no more tries"));
    give_up();
}

void WebEngine::give_up()
{
    m_gave_up = true;
    m_single_try = false;
    // A runtime that is there but did not make the views (a locked data folder, a browser that
    // dies at start) may yet do so: tried again every few minutes and whenever the user asks.
    m_runtime_present = m_loader->runtime_version().has_value();
    if (m_runtime_present && m_timer_window != nullptr) {
        SetTimer(m_timer_window, slow_retry_timer, static_cast<UINT>(m_times.slow_retry.count()), nullptr);
    }
    report(log_event::web_engine_gave_up(m_runtime_present ? "the windows show the runtime message; " +
                                                                 log_event::trying_again_in(m_times.slow_retry) +
                                                                 " and whenever the user asks"
                                                           : std::string("no WebView2 runtime is installed")));
    if (m_given_up) {
        m_given_up(m_runtime_present ? PagesGone::WindowsFailed : PagesGone::NoRuntime);
    }
}

void WebEngine::drop_views()
{
    m_environment.Reset();
    for (auto& view : m_views) {
        view->detach();
    }
}

void WebEngine::retire_environment()
{
    report(log_event::web_engine_update(runtime_version()));
    m_update_waiting = false;
    m_retiring = m_environment;
    drop_views();
    // The old browser process ends once its views are closed; until it has, a new environment on
    // the same data folder would join it and run the old version on, or be refused.
    ComPtr<ICoreWebView2Environment5> announcing;
    const bool announced = SUCCEEDED(m_retiring.As(&announcing)) &&
                           SUCCEEDED(announcing->add_BrowserProcessExited(
                               webview2::handler<ICoreWebView2BrowserProcessExitedEventHandler>(
                                   [this, alive = std::weak_ptr<int>(m_alive)](
                                       ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                                       if (!alive.expired()) {
                                           browser_exited();
                                       }
                                       return S_OK;
                                   })
                                   .Get(),
                               &m_exit_token));
    const auto limit = announced ? m_times.browser_exit_limit : m_times.browser_exit_unannounced;
    if (m_timer_window == nullptr ||
        SetTimer(m_timer_window, browser_exit_timer, static_cast<UINT>(limit.count()), nullptr) == 0) {
        browser_exited();
    }
}

void WebEngine::browser_exited()
{
    if (!m_retiring) {
        return;
    }
    if (m_timer_window != nullptr) {
        KillTimer(m_timer_window, browser_exit_timer);
    }
    if (ComPtr<ICoreWebView2Environment5> retiring; SUCCEEDED(m_retiring.As(&retiring))) {
        retiring->remove_BrowserProcessExited(m_exit_token);
    }
    m_retiring.Reset();
    start();
}

void WebEngine::browser_gone()
{
    // Every view of the old environment reports it; one new environment serves them all.
    if (!m_environment) {
        return;
    }
    m_update_waiting = false;
    if (!m_recoveries.allow(RecoveryBudget::Clock::now())) {
        // Failing again and again: through the pauses, then given up.
        refused("the browser process exited again, beyond the mends allowed");
        return;
    }
    report(log_event::web_engine_failed("the browser process exited", "making the views anew"));
    m_failure_reported = true;
    drop_views();
    start();
}

void WebEngine::view_failed(HRESULT result)
{
    refused(refusal("a view", result));
}

void WebEngine::page_failed(PageView& view)
{
    const std::string what = "the page process of " + view.page() + " ended or stopped answering";
    if (m_recoveries.allow(RecoveryBudget::Clock::now())) {
        report(log_event::web_engine_failed(what, "reloading the page"));
        m_failure_reported = true;
        view.reload();
    } else {
        refused(what + ", beyond the mends allowed");
    }
}

void WebEngine::page_loaded()
{
    if (!std::ranges::all_of(m_views, [](const auto& view) { return view->has_view(); })) {
        return;
    }
    // Views that load and then fail at once are no success: the pauses go on growing.
    if (!m_recoveries.used_up(RecoveryBudget::Clock::now())) {
        m_refusals = 0;
    }
    if (std::exchange(m_failure_reported, false)) {
        report(log_event::web_engine_recovered("the pages are back"));
    }
    if (m_gave_up) {
        m_gave_up = false;
        m_single_try = false;
        if (m_timer_window != nullptr) {
            KillTimer(m_timer_window, slow_retry_timer);
        }
        if (m_recovered) {
            m_recovered();
        }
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
    if (message == WM_TIMER && wparam == browser_exit_timer) {
        engine->browser_exited(); // it did not say so in time; the new environment is made anyway
        return 0;
    }
    if (message == WM_TIMER && wparam == slow_retry_timer) {
        engine->try_again();
        return 0;
    }
    if (message == check_update_message) {
        // Taken up only while nobody looks at a page: the views are made anew and load hidden.
        const bool all_hidden =
            std::ranges::none_of(engine->m_views, [](const auto& view) { return view->window_visible(); });
        if (engine->m_update_waiting && all_hidden && engine->m_environment) {
            engine->retire_environment();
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

std::string WebEngine::runtime_version() const
{
    auto version = m_loader->runtime_version();
    return version ? "WebView2 " + os::win32::to_utf8(*version) : std::string();
}

} // namespace brenvik_hub::windows_shell
