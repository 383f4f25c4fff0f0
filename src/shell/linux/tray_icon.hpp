#pragma once

#include "core/shell.hpp"
#include "shell/linux/tray_sni.hpp"
#include "shell/linux/tray_xembed.hpp"

#include <memory>
#include <vector>

namespace brenvik_hub::linux_shell {

// The hub's tray icon: a StatusNotifierItem where a watcher runs, an XEmbed icon where only a
// system tray does, and a note on standard error where neither exists; the hub then stays
// reachable through its setup window and a second launch. Lives on the UI thread.
class TrayIcon {
public:
    TrayIcon(std::vector<GObjectPtr<GdkPixbuf>> icons, TrayHandler clicks);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon();

private:
    void use_fallback(bool use);
    static gboolean check_presence(gpointer self);

    std::vector<GObjectPtr<GdkPixbuf>> m_icons;
    TrayHandler m_clicks;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::unique_ptr<XEmbedTrayIcon> m_fallback;
    guint m_presence_check = 0;
};

} // namespace brenvik_hub::linux_shell
