#pragma once

#include "shell/common/page_calls.hpp"
#include "shell/windows/host_window.hpp"
#include "shell/windows/ui_thread.hpp"
#include "shell/windows/webview2/com.hpp"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub::windows_shell {

// The pages' own origin on Windows: a virtual host that the web view asks the hub for, never the
// network. An https origin is a secure context, so module scripts run.
inline constexpr std::string_view page_origin = "https://corvane.localhost";

// One window's web view: created inside its host window while that is hidden, the bridge placed
// before the page's scripts, the page served from the built-in content, navigation locked to the
// pages' origin, page calls answered on worker threads, and events kept until the page has
// loaded. Lives on the UI thread.
class PageView final : public WindowContent {
public:
    // What the views' engine hears from each of them, on the UI thread.
    class Owner {
    public:
        Owner() = default;
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;
        Owner(Owner&&) = delete;
        Owner& operator=(Owner&&) = delete;
        // The browser process has gone: every view of the environment must be made anew.
        virtual void browser_gone() = 0;
        // The runtime refused to make the view.
        virtual void view_failed(HRESULT result) = 0;
        // The view's page process ended or hangs; the owner decides whether it reloads now.
        virtual void page_failed(PageView& view) = 0;
        // The page has finished a navigation of its own.
        virtual void page_loaded() = 0;
        // The view's window was hidden.
        virtual void window_hidden() = 0;

    protected:
        ~Owner() = default;
    };

    PageView(HostWindow& host, std::string page, UiThread& ui, shell_common::PageCalls& calls, std::string bridge,
             Owner& owner);
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;
    PageView(PageView&&) = delete;
    PageView& operator=(PageView&&) = delete;
    ~PageView() override;

    // Starts making the view in `environment` (again after the browser process has gone); the
    // page loads as soon as it exists.
    void attach(webview2::ComPtr<ICoreWebView2Environment> environment);
    // Closes the view and forgets its environment; a creation still under way is ignored.
    void detach();
    [[nodiscard]] bool has_view() const noexcept { return m_view != nullptr; }
    // Loads the page again, as after its page process failed.
    void reload();
    [[nodiscard]] bool window_visible() const { return m_host.visible(); }
    // The page it shows ("setup.html").
    [[nodiscard]] const std::string& page() const noexcept { return m_page; }
    // Hands an event ({"event":…,"payload":…}) to the page, or keeps it until the page has loaded.
    void deliver(const std::string& event_json);

    // WindowContent
    void resized() override;
    void moved() override;
    void activated() override;
    void shown() override;
    void hidden() override;

private:
    HRESULT created(std::uint64_t generation, HRESULT result, ICoreWebView2Controller* controller);
    void configure();
    void listen();
    // Sizes the window by the view's rasterization scale, now and whenever it changes.
    void follow_rasterization_scale();
    void close_controller();
    // Asks the runtime to keep little memory for a view whose window is hidden (it stays
    // visible to the page), and the usual amount again once it shows.
    void set_memory_low(bool low);
    void post(const std::string& json);
    void answer(std::uint64_t generation, const std::string& json);
    void serve_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    void receive_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void process_failed(ICoreWebView2ProcessFailedEventArgs* args);

    HostWindow& m_host;
    std::string m_page;
    UiThread& m_ui;
    shell_common::PageCalls& m_calls;
    std::string m_bridge;
    Owner& m_owner;
    webview2::ComPtr<ICoreWebView2Environment> m_environment;
    webview2::ComPtr<ICoreWebView2Controller> m_controller;
    webview2::ComPtr<ICoreWebView2> m_view;
    // Completions and answers of an earlier controller are ignored.
    std::uint64_t m_generation = 0;
    bool m_loaded = false;
    std::vector<std::string> m_pending;
    // Handlers hold a weak reference: a completion or event that arrives after the view is gone
    // does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brenvik_hub::windows_shell
