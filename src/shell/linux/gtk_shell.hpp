#pragma once

#include "core/shell_builder.hpp"
#include "shell/linux/desktop_quiet.hpp"
#include "shell/linux/host_window.hpp"
#include "shell/linux/tray_icon.hpp"
#include "shell/linux/ui_thread.hpp"
#include "shell/linux/web_pages.hpp"
#include "shell/linux/web_pages_loader.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub::linux_shell {

// What the builder hands to the shell it builds.
struct ShellParts {
    UiThread& ui;
    // The web pages module, loaded once the tray icon is up, and what it is opened with (the
    // shell fills in the page lookup).
    std::filesystem::path web_pages_module;
    WebPagesSetup web_pages;
    SetupHook setup;
    WindowEventHandler window_events;
    // The tray's images (tray_icons()).
    std::vector<GObjectPtr<GdkPixbuf>> icons;
    bool transparent = false;
};

// The desktop shell on GTK 3 and WebKitGTK. Window operations may come from any thread: they
// run on the UI thread, and callers elsewhere wait for them.
//
// The windows are made at once and get their pages when the web engine has loaded. Its libraries
// load on a thread of their own from the moment the tray icon is up: the icon need not wait for
// them, and loading them beside the icon's own start-up slowed that down by half.
class GtkAppShell final : public AppShell {
public:
    explicit GtkAppShell(ShellParts parts);
    GtkAppShell(const GtkAppShell&) = delete;
    GtkAppShell& operator=(const GtkAppShell&) = delete;
    ~GtkAppShell() override;

    // On the UI thread while building: one window, in the order the pages are to be made.
    void add_window(const WindowConfig& config);
    // On the UI thread: the page of a window, or none.
    [[nodiscard]] Page* page_of(std::string_view label) const;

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
    [[nodiscard]] std::optional<Rect> trayless_work_area() override;
    [[nodiscard]] bool toast_card_held_back() override;
    void emit(std::string_view event, const Json& payload) override;
    void exit(int code) override;
    void describe_tray(std::string_view description) override;
    bool copy_to_clipboard(std::string_view text) override;
    [[nodiscard]] std::string web_engine_version() override;
    [[nodiscard]] Result<std::filesystem::path> resource_dir() override;
    [[nodiscard]] Result<std::filesystem::path> app_data_dir() override;

    // AppShell
    [[nodiscard]] Result<void> create_tray_icon(TrayHandler handler) override;
    [[nodiscard]] int run(ExitHook on_exit) override;

private:
    void quit_loop();
    // Once: starts loading the web engine; the windows get their pages when the loop turns after.
    void load_pages();
    void open_pages(Result<OpenWebPages> entry);
    // Runs f with the window on the UI thread; false when there is no such window.
    template <class F> bool with_window(std::string_view label, F&& f);
    static gboolean on_signal(gpointer self);

    UiThread& m_ui;
    WebPagesSetup m_web_pages;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    std::vector<GObjectPtr<GdkPixbuf>> m_icons;
    bool m_transparent;
    std::filesystem::path m_web_pages_module;
    std::unique_ptr<WebPagesLoader> m_loader;
    std::unique_ptr<WebPages> m_pages; // outlives the windows' pages
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> m_windows;
    std::vector<HostWindow*> m_window_order;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<DesktopQuiet> m_quiet; // UI thread, made at the first toast
    GMainLoop* m_loop = nullptr;
    std::atomic<int> m_exit_code{0};
    bool m_exit_requested = false; // UI thread only
};

} // namespace brenvik_hub::linux_shell
