#pragma once

#include "core/shell.hpp"
#include "shell/linux/glib_ptr.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

namespace brenvik_hub::linux_shell {

// The fallback tray icon for desktops without a StatusNotifierWatcher: an XEmbed icon in the
// system tray, through GTK's (deprecated but still shipped) status icon.
class XEmbedTrayIcon {
public:
    using ClickSink = std::function<void(const TrayEvent&)>;

    XEmbedTrayIcon(const std::vector<GObjectPtr<GdkPixbuf>>& icons, ClickSink clicks);
    XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
    XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;
    ~XEmbedTrayIcon();

    // True once a system tray has docked the icon.
    [[nodiscard]] bool embedded() const;
    void set_visible(bool visible);

private:
    static gboolean on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);

    GObject* m_icon = nullptr;
    ClickSink m_clicks;
};

} // namespace brenvik_hub::linux_shell
