/*
 * Combines independent signs that the user should not be interrupted: a GSettings key, the state
 * of the active X11 window and a D-Bus property. The first two are read together on the UI thread,
 * the key through a settings object the constructor keeps. The third is a blocking bus call that
 * uses no member, so it can run on another thread. A source that is absent or cannot be read
 * counts as no wish for quiet.
 */
#include "shell/linux/desktop_quiet.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace brenvik_hub::linux_shell {

namespace {

constexpr const char* notifications_schema = "org.gnome.desktop.notifications";
constexpr const char* banners_key = "show-banners";
constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
// A toast waits for this answer at most; a service that is not running answers at once.
constexpr int service_timeout_ms = 500;

} // namespace

DesktopQuiet::DesktopQuiet()
{
    // g_settings_new aborts for a schema that is not installed: look it up first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source == nullptr ? nullptr : g_settings_schema_source_lookup(source, notifications_schema, TRUE);
    if (schema == nullptr) {
        return;
    }
    // Reading a key the schema lacks aborts as well, so m_notifications stays empty unless the key
    // exists, and banners_off() then answers false.
    if (g_settings_schema_has_key(schema, banners_key) != FALSE) {
        m_notifications = adopt(g_settings_new_full(schema, nullptr, nullptr));
    }
    // The settings object holds its own reference to the schema.
    g_settings_schema_unref(schema);
}

bool DesktopQuiet::desktop_asks_for_quiet() const
{
    return banners_off() || active_window_full_screen();
}

bool DesktopQuiet::banners_off() const
{
    return m_notifications && g_settings_get_boolean(m_notifications.get(), banners_key) == FALSE;
}

namespace {

// A property of a window as GDK hands it over (atom lists as GdkAtoms, format 32 as longs).
struct Property {
    guchar* data = nullptr;
    gint length = 0;
    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() { g_free(data); }
};

// The length comes back in bytes as laid out in memory: with 8-byte longs one window id gives 8,
// and three atoms give 24. Callers therefore compare or divide by the item size.
bool read_property(GdkWindow* window, const char* name, const char* type, Property& out)
{
    GdkAtom actual = GDK_NONE;
    gint format = 0;
    return gdk_property_get(window, gdk_atom_intern_static_string(name), gdk_atom_intern_static_string(type), 0, 64,
                            FALSE, &actual, &format, &out.length, &out.data) != FALSE &&
           out.data != nullptr;
}

} // namespace

bool DesktopQuiet::active_window_full_screen()
{
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) {
        return false;
    }
    GdkDisplay* display = gdk_screen_get_display(screen);
    // The window may go away while it is read: its errors are ignored.
    gdk_x11_display_error_trap_push(display);
    bool full_screen = false;
    Property active;
    if (read_property(gdk_screen_get_root_window(screen), "_NET_ACTIVE_WINDOW", "WINDOW", active) &&
        static_cast<std::size_t>(active.length) >= sizeof(long)) {
        // An id of 0 means that no window is active; window then stays null and the answer is
        // false.
        const auto id = static_cast<Window>(*reinterpret_cast<const long*>(active.data));
        GdkWindow* window = id == 0 ? nullptr : gdk_x11_window_foreign_new_for_display(display, id);
        Property state;
        if (window != nullptr && read_property(window, "_NET_WM_STATE", "ATOM", state)) {
            const auto* atoms = reinterpret_cast<const GdkAtom*>(state.data);
            const GdkAtom wanted = gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN");
            const auto count = static_cast<std::size_t>(state.length) / sizeof(GdkAtom);
            for (std::size_t index = 0; index < count; ++index) {
                full_screen = full_screen || atoms[index] == wanted;
            }
        }
        if (window != nullptr) {
            g_object_unref(window);
        }
    }
    // Each push needs its pop, so nothing returns between the two.
    gdk_x11_display_error_trap_pop_ignored(display);
    return full_screen;
}

bool DesktopQuiet::notifications_inhibited()
{
    ErrorSlot error;
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        return false;
    }
    // GLib wants an empty error slot here, which holds because a failed connection has already
    // returned. Asking for the reply type (v) turns a reply of another shape into an error, so the
    // unpacking below can rely on it.
    auto answer = GVariantPtr(
        g_dbus_connection_call_sync(bus.get(), service_name, service_path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", service_name, "Inhibited"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, service_timeout_ms, nullptr, error.out()));
    if (!answer) {
        return false; // no such service, or one without the property
    }
    // Unpacking yields a new reference, which held releases. The service chooses the type inside,
    // and only a boolean may be read as one.
    GVariant* value = nullptr;
    g_variant_get(answer.get(), "(v)", &value);
    const GVariantPtr held(value);
    return g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) != FALSE && g_variant_get_boolean(value) != FALSE;
}

} // namespace brenvik_hub::linux_shell
