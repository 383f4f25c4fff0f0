#include "shell/linux/tray_xembed.hpp"

#include "core/identity.hpp"

#include <string>

// GtkStatusIcon is deprecated in GTK 3 and gone from GTK 4, but it is the only XEmbed tray
// client GTK offers; it serves only where no StatusNotifierWatcher runs.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace brenvik_hub::linux_shell {

XEmbedTrayIcon::XEmbedTrayIcon(const std::vector<GObjectPtr<GdkPixbuf>>& icons, ClickSink clicks)
    : m_clicks(std::move(clicks))
{
    // The tray scales the image to its slot; the largest image scales down best.
    GtkStatusIcon* icon = icons.empty() ? gtk_status_icon_new() : gtk_status_icon_new_from_pixbuf(icons.back().get());
    m_icon = G_OBJECT(icon);
    // No gtk_status_icon_set_name: the icon's tray window is realized by now, and GTK renames a
    // realized one by unrealizing it while its first configure request is still out, so the
    // answer thaws a window that was never frozen (one Gdk-CRITICAL per start). The window's
    // class name is the program name already, which is the name the tray would be given.
    // The title is the icon's accessible name; it is no tooltip, and the icon keeps none.
    gtk_status_icon_set_title(icon, std::string(identity::product_name).c_str());
    g_signal_connect(icon, "button-release-event", G_CALLBACK(&XEmbedTrayIcon::on_release), this);
    gtk_status_icon_set_visible(icon, TRUE);
}

XEmbedTrayIcon::~XEmbedTrayIcon()
{
    g_signal_handlers_disconnect_by_data(m_icon, this);
    gtk_status_icon_set_visible(GTK_STATUS_ICON(m_icon), FALSE);
    g_object_unref(m_icon);
}

bool XEmbedTrayIcon::embedded() const
{
    return gtk_status_icon_is_embedded(GTK_STATUS_ICON(m_icon)) != FALSE;
}

void XEmbedTrayIcon::set_visible(bool visible)
{
    gtk_status_icon_set_visible(GTK_STATUS_ICON(m_icon), visible ? TRUE : FALSE);
}

gboolean XEmbedTrayIcon::on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer self_pointer)
{
    auto* self = static_cast<XEmbedTrayIcon*>(self_pointer);
    if (event->type != GDK_BUTTON_RELEASE || !self->m_clicks) {
        return FALSE;
    }
    MouseButton button = MouseButton::Left;
    if (event->button == GDK_BUTTON_MIDDLE) {
        button = MouseButton::Middle;
    } else if (event->button == GDK_BUTTON_SECONDARY) {
        button = MouseButton::Right;
    } else if (event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    // Root coordinates are logical; the core places in physical pixels.
    const int scale = gdk_screen_get_monitor_scale_factor(gtk_status_icon_get_screen(icon), 0);
    self->m_clicks(
        TrayEvent{TrayEventKind::Click, button, ButtonState::Up, event->x_root * scale, event->y_root * scale});
    return TRUE;
}

} // namespace brenvik_hub::linux_shell

G_GNUC_END_IGNORE_DEPRECATIONS
