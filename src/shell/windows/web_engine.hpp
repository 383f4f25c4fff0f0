#pragma once

#include "core/result.hpp"
#include "shell/common/page_calls.hpp"
#include "shell/windows/host_window.hpp"
#include "shell/windows/page_view.hpp"
#include "shell/windows/ui_thread.hpp"
#include "shell/windows/webview2/loader.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {

// The hub's web views: the loader beside the executable, one environment with its data in the
// user's local application-data folder, and one page view per window. Lives on the UI thread.
class WebEngine {
public:
    // An error when no page can be shown: the loader is missing or no runtime is installed.
    [[nodiscard]] static Result<std::unique_ptr<WebEngine>> create(const std::filesystem::path& loader_folder,
                                                                   std::filesystem::path user_data);
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;
    WebEngine(WebEngine&&) = delete;
    WebEngine& operator=(WebEngine&&) = delete;
    ~WebEngine();

    // A view for the window, made once the environment exists.
    void add_view(HostWindow& host, std::string page, UiThread& ui, shell_common::PageCalls& calls);
    // Starts making the environment; returns at once, the views follow through the message loop.
    void start();
    // Hands an event to every page.
    void emit(const std::string& event_json);

private:
    explicit WebEngine(std::unique_ptr<webview2::Loader> loader, std::filesystem::path user_data);
    HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment);
    void browser_gone();

    std::unique_ptr<webview2::Loader> m_loader;
    std::filesystem::path m_user_data;
    std::string m_bridge;
    webview2::ComPtr<ICoreWebView2Environment> m_environment;
    bool m_starting = false;
    std::vector<std::unique_ptr<PageView>> m_views;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brenvik_hub::windows_shell
