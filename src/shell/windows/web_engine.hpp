#pragma once

#include "core/result.hpp"
#include "shell/common/page_calls.hpp"
#include "shell/windows/host_window.hpp"
#include "shell/windows/page_view.hpp"
#include "shell/windows/recovery_budget.hpp"
#include "shell/windows/ui_thread.hpp"
#include "shell/windows/webview2/loader.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {

// The pauses before each new try when the runtime refuses to make the environment or a view (a
// user-data folder still locked by a hub that was ended, an update under way, a policy).
inline const std::vector<std::chrono::milliseconds> default_creation_pauses{
    std::chrono::seconds(1), std::chrono::seconds(4), std::chrono::seconds(15)};

// The engine's times and limits; the defaults are the installed hub's, tests shorten them.
struct EngineTimes {
    // Before each new try after a refusal, and after failures beyond the recovery budget.
    std::vector<std::chrono::milliseconds> pauses = default_creation_pauses;
    // Failed web processes mended at once within a period; more go through the pauses.
    std::size_t recoveries = 3;
    std::chrono::milliseconds recovery_period = std::chrono::minutes(1);
    // For an update: how long the old browser process may take to end once its views are
    // closed, and how long to give it where the runtime cannot say when it has ended.
    std::chrono::milliseconds browser_exit_limit = std::chrono::seconds(30);
    std::chrono::milliseconds browser_exit_unannounced = std::chrono::seconds(3);
    // After the engine gave up while a runtime is installed, how often it tries again by itself.
    std::chrono::milliseconds slow_retry = std::chrono::minutes(5);
};

// Why no page can be shown for now.
enum class PagesGone {
    // No runtime is installed (any more): only a new start after installing it helps.
    NoRuntime,
    // A runtime is installed but did not make the views: tried again later.
    WindowsFailed,
};

// The hub's web views: the loader beside the executable, one environment with its data in the
// user's local application-data folder, and one page view per window. Refused creation is tried
// again after each pause; after the last it gives up and says so, and where a runtime is
// installed it tries again when asked (a click, a second launch) and every few minutes. Failed
// web processes are mended at once within a budget, then through the same pauses. An updated
// runtime is taken up the next time every window is hidden: the views are closed, the old
// browser process is let end, and then the environment and views are made anew. Lives on the UI
// thread.
class WebEngine final : private PageView::Owner {
public:
    // An error when no page can be shown: the loader is missing or no runtime is installed.
    [[nodiscard]] static Result<std::unique_ptr<WebEngine>>
    create(const std::filesystem::path& loader_folder, std::filesystem::path user_data, EngineTimes times = {});
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;
    WebEngine(WebEngine&&) = delete;
    WebEngine& operator=(WebEngine&&) = delete;
    ~WebEngine();

    // A view for the window, made once the environment exists.
    void add_view(HostWindow& host, std::string page, UiThread& ui, shell_common::PageCalls& calls);
    // Starts making the environment; returns at once, the views follow through the message loop.
    void start();
    // Told each time the engine gives up (again): no page will be shown for now.
    void on_given_up(std::function<void(PagesGone)> given_up) { m_given_up = std::move(given_up); }
    // Where its failures, what it does about them, giving up and the pages coming back are
    // reported (the hub's log).
    void report_to(LogSink log) { m_log = std::move(log); }
    // Told when every page has come back after the engine had given up.
    void on_recovered(std::function<void()> recovered) { m_recovered = std::move(recovered); }
    // After giving up with a runtime installed: makes one more try at once and answers true (also
    // while a try is under way). False when there is nothing to try: the engine has not given up,
    // or no runtime is installed.
    bool try_again();
    // Hands an event to every page.
    void emit(const std::string& event_json);
    // "WebView2 <version>" of the installed runtime; empty when it cannot be read.
    [[nodiscard]] std::string runtime_version() const;

private:
    explicit WebEngine(std::unique_ptr<webview2::Loader> loader, std::filesystem::path user_data, EngineTimes times);
    HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
    // Creation was refused or failures keep coming (`what`, for the log): everything made so far
    // goes, and it is tried again later or given up.
    void refused(const std::string& what);
    void report(const std::string& event) const;
    void give_up();
    // Lets go of the environment and every view made in it; the views' windows stay.
    void drop_views();
    // An update: closes the views and waits for the old browser process to end before making
    // them anew.
    void retire_environment();
    void browser_exited();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // PageView::Owner
    void browser_gone() override;
    void view_failed(HRESULT result) override;
    void page_failed(PageView& view) override;
    void page_loaded() override;
    void window_hidden() override;

    std::unique_ptr<webview2::Loader> m_loader;
    std::filesystem::path m_user_data;
    EngineTimes m_times;
    std::string m_bridge;
    webview2::ComPtr<ICoreWebView2Environment> m_environment;
    bool m_starting = false;
    // Refusals in a row; a page that loads starts the count again, unless failures keep coming.
    std::size_t m_refusals = 0;
    bool m_retry_waiting = false;
    bool m_gave_up = false;
    // Whether a runtime was installed when the engine gave up.
    bool m_runtime_present = false;
    // One try after giving up: a refusal gives up again at once.
    bool m_single_try = false;
    bool m_update_waiting = false;
    RecoveryBudget m_recoveries;
    // The environment of an update, kept until its browser process has ended.
    webview2::ComPtr<ICoreWebView2Environment> m_retiring;
    EventRegistrationToken m_exit_token{};
    std::function<void(PagesGone)> m_given_up;
    std::function<void()> m_recovered;
    LogSink m_log;
    // A failure was reported: the pages all loaded again is reported too.
    bool m_failure_reported = false;
    // Carries the pause timers and the check for hidden windows to this thread's loop.
    HWND m_timer_window = nullptr;
    std::vector<std::unique_ptr<PageView>> m_views;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brenvik_hub::windows_shell
