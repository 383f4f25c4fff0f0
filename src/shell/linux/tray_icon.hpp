#pragma once

#include "core/shell.hpp"
#include "shell/linux/tray_menu.hpp"
#include "shell/linux/tray_sni.hpp"
#include "shell/linux/tray_xembed.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace brenvik_hub::linux_shell {

// Shows the one-time no-tray notice now or, while a window it must not cover is up, once that
// window has gone.
using NoticeGate = std::function<void(std::function<void()> show)>;

// What the tray icon's menu runs its entries with.
struct TrayMenuParts {
    UiThread& ui;
    PageCallHandler commands;
};

// The hub's tray icon: a StatusNotifierItem with its menu where a watcher runs, an XEmbed icon
// where only a system tray does. Where neither exists the hub stays reachable through a second
// launch, which then opens the popup, and the first such start tells the user so in a window.
// Lives on the UI thread.
class TrayIcon {
public:
    // log: the hub's log, told when the XEmbed icon stands in, when a watcher takes the item
    // again and when no tray shows the icon.
    TrayIcon(std::vector<GObjectPtr<GdkPixbuf>> icons, TrayHandler clicks, TrayMenuParts menu,
             std::filesystem::path data_folder, NoticeGate notice_gate, LogSink log = {});
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon();

    // Whether a tray shows the icon now: a watcher holds the item or a system tray docked it.
    [[nodiscard]] bool shown() const;
    // The description screen readers read beside the icon's name (the item's; an XEmbed icon
    // carries its name alone).
    void describe(const std::string& description);

private:
    void use_fallback(bool use);
    void report(const std::string& event) const;
    // A click at the pointer, for the menu's entry that opens the popup.
    void click_at_pointer();
    static gboolean check_presence(gpointer self);

    std::vector<GObjectPtr<GdkPixbuf>> m_icons;
    TrayHandler m_clicks;
    std::filesystem::path m_data_folder;
    NoticeGate m_notice_gate;
    LogSink m_log;
    std::unique_ptr<TrayMenu> m_menu;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::unique_ptr<XEmbedTrayIcon> m_fallback;
    guint m_presence_check = 0;
};

} // namespace brenvik_hub::linux_shell
