#pragma once

#include "core/shell.hpp"
#include "shell/linux/glib_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brenvik_hub::linux_shell {

// The tray icon as a StatusNotifierItem on the session bus. Activate, SecondaryActivate and
// ContextMenu become left, middle and right clicks released at the given point. The item names a
// menu (TrayMenu) and says it is not only a menu (ItemIsMenu false): a host that honours that
// calls Activate on a left click, one that opens menus on a click shows the menu. The item is
// registered with the StatusNotifierWatcher whenever one appears, so a restarted panel gets it
// back.
class StatusNotifierItem {
public:
    using ClickSink = std::function<void(const TrayEvent&)>;
    // Told whether a watcher currently holds the item.
    using HostChange = std::function<void(bool registered)>;
    // Told why a watcher that appeared did not take the item.
    using Refusal = std::function<void(const std::string& message)>;

    // No value when there is no session bus or the item cannot be exported. menu_path: the
    // object of the item's menu on the same connection.
    [[nodiscard]] static std::unique_ptr<StatusNotifierItem> create(const std::vector<GObjectPtr<GdkPixbuf>>& icons,
                                                                    ClickSink clicks, HostChange host_change,
                                                                    std::string menu_path, Refusal refused = {});
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;
    ~StatusNotifierItem();

    // Registers at once with a watcher that runs now; false when none answers.
    [[nodiscard]] bool register_now();
    [[nodiscard]] bool registered() const noexcept { return m_registered; }

    // The description screen readers read beside the item's name (IconAccessibleDesc, which
    // hosts read again on NewIcon).
    void set_description(std::string description);

    // IconPixmap's a(iiay): ARGB32 in network byte order, one entry per size.
    [[nodiscard]] static GVariant* pixmaps(const std::vector<GObjectPtr<GdkPixbuf>>& icons);

private:
    StatusNotifierItem() = default;
    void set_registered(bool registered);
    static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_property(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                                 const gchar* property, GError** error, gpointer self);
    static void on_watcher_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
    static void on_watcher_vanished(GDBusConnection* bus, const gchar* name, gpointer self);

    GObjectPtr<GDBusConnection> m_bus;
    GObjectPtr<GCancellable> m_cancel = adopt(g_cancellable_new());
    std::string m_name;
    guint m_object = 0;
    guint m_watch = 0;
    bool m_registered = false;
    GVariantPtr m_pixmaps;
    std::string m_icon_name;
    std::string m_menu_path;
    std::string m_description;
    ClickSink m_clicks;
    HostChange m_host_change;
    Refusal m_refused;
};

} // namespace brenvik_hub::linux_shell
