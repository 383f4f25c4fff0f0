#pragma once

#include <gdk/gdk.h>

namespace brenvik_hub::linux_shell {

// Whether the X server is XWayland, which names its outputs XWAYLAND0, XWAYLAND1, ... (GDK
// reports an output's name as its monitor's model). Call on the UI thread.
[[nodiscard]] bool through_xwayland();

// Whether the X11 screen's window manager places every window it manages itself, whatever
// position the program asks for: the one of wlroots compositors (sway) for their Xwayland, which
// centres each window and gives it the focus.
[[nodiscard]] bool manager_places_windows(GdkScreen* screen);

} // namespace brenvik_hub::linux_shell
