#pragma once

#include "shell/linux/glib_ptr.hpp"

#include <gio/gio.h>

namespace brenvik_hub::linux_shell {

// What the desktop says, by its documented means, about being interrupted now: GNOME's Do Not
// Disturb (org.gnome.desktop.notifications show-banners off, read only where that schema is
// installed), a notification service that reports Inhibited (the freedesktop notification
// interface's property, offered by KDE and others), and an active window in full-screen state
// (_NET_WM_STATE_FULLSCREEN). The toast's card stays away while any of them holds.
class DesktopQuiet {
public:
    // On the UI thread.
    DesktopQuiet();

    // UI thread: GNOME's setting or a full-screen active window.
    [[nodiscard]] bool desktop_asks_for_quiet() const;
    // Any thread: whether the session's notification service holds notifications back. A service
    // that is not running is never started for this, and one that does not answer within a
    // moment counts as not holding them back.
    [[nodiscard]] static bool notifications_inhibited();

private:
    [[nodiscard]] bool banners_off() const;
    [[nodiscard]] static bool active_window_full_screen();

    GObjectPtr<GSettings> m_notifications; // none without the schema
};

} // namespace brenvik_hub::linux_shell
