#pragma once

#include "core/result.hpp"
#include "shell/common/page_calls.hpp"
#include "shell/windows/host_window.hpp"
#include "shell/windows/page_view.hpp"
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

// The hub's web views: the loader beside the executable, one environment with its data in the
// user's local application-data folder, and one page view per window. Refused creation is tried
// again after each pause; after the last it gives up and says so. An updated runtime is taken up
// (environment and views made anew) the next time every window is hidden. Lives on the UI thread.
class WebEngine final : private PageView::Owner {
public:
    // An error when no page can be shown: the loader is missing or no runtime is installed.
    [[nodiscard]] static Result<std::unique_ptr<WebEngine>>
    create(const std::filesystem::path& loader_folder, std::filesystem::path user_data,
           std::vector<std::chrono::milliseconds> pauses = default_creation_pauses);
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;
    WebEngine(WebEngine&&) = delete;
    WebEngine& operator=(WebEngine&&) = delete;
    ~WebEngine();

    // A view for the window, made once the environment exists.
    void add_view(HostWindow& host, std::string page, UiThread& ui, shell_common::PageCalls& calls);
    // Starts making the environment; returns at once, the views follow through the message loop.
    void start();
    // Told once when the engine has given up: no page will be shown.
    void on_given_up(std::function<void()> given_up) { m_given_up = std::move(given_up); }
    // Hands an event to every page.
    void emit(const std::string& event_json);
    // "WebView2 <version>" of the installed runtime; empty when it cannot be read.
    [[nodiscard]] std::string runtime_version() const;

private:
    explicit WebEngine(std::unique_ptr<webview2::Loader> loader, std::filesystem::path user_data,
                       std::vector<std::chrono::milliseconds> pauses);
    HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
    // Creation was refused: everything made so far goes, and it is tried again later or given up.
    void refused();
    // Lets go of the environment and every view made in it; the views' windows stay.
    void drop_views();
    // Drops the environment and every view, and makes them anew.
    void rebuild();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    // PageView::Owner
    void browser_gone() override;
    void view_failed(HRESULT result) override;
    void page_loaded() override;
    void window_hidden() override;

    std::unique_ptr<webview2::Loader> m_loader;
    std::filesystem::path m_user_data;
    std::vector<std::chrono::milliseconds> m_pauses;
    std::string m_bridge;
    webview2::ComPtr<ICoreWebView2Environment> m_environment;
    bool m_starting = false;
    // Refusals in a row; a page that loads starts the count again.
    std::size_t m_refusals = 0;
    bool m_retry_waiting = false;
    bool m_gave_up = false;
    bool m_update_waiting = false;
    std::function<void()> m_given_up;
    // Carries the pause timers and the check for hidden windows to this thread's loop.
    HWND m_timer_window = nullptr;
    std::vector<std::unique_ptr<PageView>> m_views;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brenvik_hub::windows_shell
