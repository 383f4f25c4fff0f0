/*
 * Recognises the kind of X11 desktop from strings the display reports: the monitors' models and
 * the window manager's name.
 */
#include "shell/linux/desktop_kind.hpp"

#include <gdk/gdkx.h>

#include <string_view>

namespace brenvik_hub::linux_shell {

bool through_xwayland()
{
    GdkDisplay* display = gdk_display_get_default();
    const int count = display == nullptr ? 0 : gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
        const char* model = gdk_monitor_get_model(gdk_display_get_monitor(display, index));
        if (model != nullptr && g_str_has_prefix(model, "XWAYLAND")) {
            return true;
        }
    }
    return false;
}

bool manager_places_windows(GdkScreen* screen)
{
    // The query below is for X11 screens only, so a Wayland screen, like a missing one, gives
    // false before it is reached.
    if (screen == nullptr || !GDK_IS_X11_SCREEN(screen)) {
        return false;
    }
    // The manager's _NET_WM_NAME, "wlroots wm" for wlroots' Xwayland.
    const std::string_view name(gdk_x11_screen_get_window_manager_name(screen));
    return name.starts_with("wlroots");
}

} // namespace brenvik_hub::linux_shell
