#pragma once

#include "core/shell_builder.hpp"
#include "shell/linux/bridge.hpp"
#include "shell/linux/host_window.hpp"
#include "shell/linux/tray_icon.hpp"
#include "shell/linux/ui_thread.hpp"
#include "shell/linux/web_engine.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::linux_shell {

// What the builder hands to the shell it builds.
struct ShellParts {
    UiThread& ui;
    std::unique_ptr<WebEngine> engine;
    std::unique_ptr<Bridge> bridge;
    SetupHook setup;
    WindowEventHandler window_events;
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    std::string bridge_script;
};

// The desktop shell on GTK 3 and WebKitGTK. Window operations may come from any thread: they
// run on the UI thread, and callers elsewhere wait for them.
class GtkAppShell final : public AppShell {
public:
    explicit GtkAppShell(ShellParts parts);
    GtkAppShell(const GtkAppShell&) = delete;
    GtkAppShell& operator=(const GtkAppShell&) = delete;
    ~GtkAppShell() override;

    // On the UI thread while building: one window with its page.
    void add_window(const WindowConfig& config, bool transparent);
    // On the UI thread: the page of a window, or none.
    [[nodiscard]] WebKitWebView* page_of(std::string_view label) const;
    // Keeps a part that serves the shell (test automation) until the windows go.
    void keep(std::shared_ptr<void> part) { m_kept.push_back(std::move(part)); }

    // Shell
    [[nodiscard]] bool window_exists(std::string_view label) override;
    [[nodiscard]] std::optional<Size> outer_size(std::string_view label) override;
    bool move_window(std::string_view label, Point top_left) override;
    bool show_window(std::string_view label) override;
    bool hide_window(std::string_view label) override;
    bool center_window(std::string_view label) override;
    bool focus_window(std::string_view label) override;
    [[nodiscard]] std::optional<bool> is_visible(std::string_view label) override;
    bool set_focusable(std::string_view label, bool focusable) override;
    bool show_topmost_without_activating(std::string_view label) override;
    bool native_hide(std::string_view label) override;
    bool clear_border_colour(std::string_view label) override;
    [[nodiscard]] std::optional<Monitor> monitor_at(Point point) override;
    [[nodiscard]] std::optional<Monitor> primary_monitor() override;
    void emit(std::string_view event, const Json& payload) override;
    void exit(int code) override;
    [[nodiscard]] Result<std::filesystem::path> resource_dir() override;
    [[nodiscard]] Result<std::filesystem::path> app_data_dir() override;

    // AppShell
    [[nodiscard]] Result<void> create_tray_icon(TrayHandler handler) override;
    [[nodiscard]] int run(ExitHook on_exit) override;

private:
    void quit_loop();
    // Runs f with the window on the UI thread; false when there is no such window.
    template <class F> bool with_window(std::string_view label, F&& f);
    static gboolean on_signal(gpointer self);

    UiThread& m_ui;
    std::unique_ptr<WebEngine> m_engine;
    std::unique_ptr<Bridge> m_bridge;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    std::vector<GObjectPtr<GdkPixbuf>> m_icons;
    std::string m_bridge_script;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> m_windows;
    WebKitWebView* m_first_view = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    std::vector<std::shared_ptr<void>> m_kept;
    GMainLoop* m_loop = nullptr;
    std::atomic<int> m_exit_code{0};
    bool m_exit_requested = false; // UI thread only
};

} // namespace brenvik_hub::linux_shell
