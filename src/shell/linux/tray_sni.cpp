#include "shell/linux/tray_sni.hpp"

#include "core/identity.hpp"
#include "shell/linux/app_icon.hpp"
#include "shell/linux/monitors.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <iostream>
#include <optional>

namespace brenvik_hub::linux_shell {

namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr int call_timeout_ms = 2000;

constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="IconAccessibleDesc" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GVariant* empty_pixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

} // namespace

GVariant* StatusNotifierItem::pixmaps(const std::vector<GObjectPtr<GdkPixbuf>>& icons)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& icon : icons) {
        GdkPixbuf* pixbuf = icon.get();
        if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
            continue;
        }
        const int width = gdk_pixbuf_get_width(pixbuf);
        const int height = gdk_pixbuf_get_height(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
        const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
        const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        std::vector<guint8> argb(count * 4);
        std::size_t out = 0;
        for (int y = 0; y < height; ++y) {
            const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
                argb[out++] = alpha ? pixel[3] : 0xff;
                argb[out++] = pixel[0];
                argb[out++] = pixel[1];
                argb[out++] = pixel[2];
            }
        }
        GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", width, height, data);
    }
    return g_variant_builder_end(&builder);
}

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::create(const std::vector<GObjectPtr<GdkPixbuf>>& icons,
                                                               ClickSink clicks, HostChange host_change,
                                                               std::string menu_path, Refusal refused)
{
    ErrorSlot error;
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        return nullptr;
    }
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
    item->m_bus = std::move(bus);
    item->m_clicks = std::move(clicks);
    item->m_host_change = std::move(host_change);
    item->m_refused = std::move(refused);
    item->m_menu_path = std::move(menu_path);
    item->m_pixmaps = GVariantPtr(g_variant_ref_sink(pixmaps(icons)));
    // A themed name only where the tray's images are installed; otherwise hosts use the pixmaps.
    const std::string themed(tray_icon_name);
    if (hicolor_has_icon(icon_base_folders(), themed)) {
        item->m_icon_name = themed;
    }

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    if (node == nullptr) {
        return nullptr;
    }
    static const GDBusInterfaceVTable vtable{
        &StatusNotifierItem::on_method, &StatusNotifierItem::on_property, nullptr, {}};
    item->m_object = g_dbus_connection_register_object(item->m_bus.get(), item_path,
                                                       g_dbus_node_info_lookup_interface(node, item_interface), &vtable,
                                                       item.get(), nullptr, error.out());
    g_dbus_node_info_unref(node);
    if (item->m_object == 0) {
        std::cerr << "brenvik-hub: the tray icon cannot be exported: " << error.message() << '\n';
        return nullptr;
    }

    // The name hosts conventionally expect for an item: org.kde.StatusNotifierItem-PID-ID.
    item->m_name = std::string(item_interface) + "-" + std::to_string(::getpid()) + "-1";
    auto owned = GVariantPtr(g_dbus_connection_call_sync(
        item->m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", item->m_name.c_str(), 0U), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms,
        nullptr, error.out()));
    if (!owned) {
        item->m_name = g_dbus_connection_get_unique_name(item->m_bus.get());
    }
    return item;
}

StatusNotifierItem::~StatusNotifierItem()
{
    g_cancellable_cancel(m_cancel.get());
    if (m_watch != 0) {
        g_bus_unwatch_name(m_watch);
    }
    if (m_object != 0) {
        g_dbus_connection_unregister_object(m_bus.get(), m_object);
    }
}

bool StatusNotifierItem::register_now()
{
    ErrorSlot error;
    auto answer = GVariantPtr(
        g_dbus_connection_call_sync(m_bus.get(), watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                                    g_variant_new("(s)", m_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                    call_timeout_ms, nullptr, error.out()));
    m_registered = answer != nullptr;
    if (m_watch == 0) {
        // From now on every (re)appearing watcher gets the item, and a vanishing one is noticed.
        m_watch = g_bus_watch_name_on_connection(m_bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 &StatusNotifierItem::on_watcher_appeared,
                                                 &StatusNotifierItem::on_watcher_vanished, this, nullptr);
    }
    return m_registered;
}

void StatusNotifierItem::set_description(std::string description)
{
    if (description == m_description) {
        return;
    }
    m_description = std::move(description);
    // Hosts that read the description fetch it again with the icon.
    (void)g_dbus_connection_emit_signal(m_bus.get(), nullptr, item_path, item_interface, "NewIcon", nullptr, nullptr);
}

void StatusNotifierItem::set_registered(bool registered)
{
    const bool changed = registered != m_registered;
    m_registered = registered;
    if (changed && m_host_change) {
        m_host_change(registered);
    }
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection* bus, const gchar* /*name*/, const gchar* /*owner*/,
                                             gpointer self_pointer)
{
    auto* self = static_cast<StatusNotifierItem*>(self_pointer);
    g_dbus_connection_call(
        bus, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", self->m_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
        self->m_cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            ErrorSlot error;
            auto answer = GVariantPtr(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            if (g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE) {
                return; // the item is gone
            }
            auto* item = static_cast<StatusNotifierItem*>(data);
            if (answer) {
                item->set_registered(true);
            } else if (item->m_refused) {
                item->m_refused(error.message());
            }
        },
        self);
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer self_pointer)
{
    static_cast<StatusNotifierItem*>(self_pointer)->set_registered(false);
}

void StatusNotifierItem::on_method(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                                   const gchar* /*interface*/, const gchar* method, GVariant* parameters,
                                   GDBusMethodInvocation* invocation, gpointer self_pointer)
{
    auto* self = static_cast<StatusNotifierItem*>(self_pointer);
    const std::string_view name(method);
    std::optional<MouseButton> button;
    if (name == "Activate") {
        button = MouseButton::Left;
    } else if (name == "SecondaryActivate") {
        button = MouseButton::Middle;
    } else if (name == "ContextMenu") {
        button = MouseButton::Right;
    }
    gint x = 0;
    gint y = 0;
    if (button) {
        g_variant_get(parameters, "(ii)", &x, &y);
    }
    // Answer first: the host should not wait while the popup opens.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (button && self->m_clicks) {
        const Point point = activation_point(Point{x, y});
        self->m_clicks(TrayEvent{TrayEventKind::Click, *button, ButtonState::Up, static_cast<double>(point.x),
                                 static_cast<double>(point.y)});
    }
}

GVariant* StatusNotifierItem::on_property(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                                          const gchar* /*interface*/, const gchar* property, GError** error,
                                          gpointer self_pointer)
{
    auto* self = static_cast<StatusNotifierItem*>(self_pointer);
    const std::string_view name(property);
    if (name == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (name == "Id") {
        return g_variant_new_string(std::string(identity::identifier).c_str());
    }
    if (name == "Status") {
        return g_variant_new_string("Active");
    }
    if (name == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (name == "IconName") {
        return g_variant_new_string(self->m_icon_name.c_str());
    }
    if (name == "IconPixmap") {
        return g_variant_ref(self->m_pixmaps.get());
    }
    if (name == "Title") {
        // The item's name, which hosts give screen readers.
        return g_variant_new_string(std::string(identity::product_name).c_str());
    }
    if (name == "IconAccessibleDesc") {
        return g_variant_new_string(self->m_description.c_str());
    }
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
        return empty_pixmaps();
    }
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), "", "");
    }
    if (name == "ItemIsMenu") {
        return g_variant_new_boolean(FALSE);
    }
    if (name == "Menu") {
        return g_variant_new_object_path(self->m_menu_path.empty() ? "/NO_DBUSMENU" : self->m_menu_path.c_str());
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
}

} // namespace brenvik_hub::linux_shell
