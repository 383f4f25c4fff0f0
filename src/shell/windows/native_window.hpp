#pragma once

#include <windows.h>

namespace brenvik_hub::windows_shell {

// The operations the core asks for straight on a window's handle, from whichever thread calls.
// The show and the hide are requests the window's own thread carries out when its loop turns.

// Into the topmost band and visible in one positioning call, keeping its place and size and
// leaving the focus where it is.
bool show_topmost_without_activating(HWND window);

// The system's hide command. False when the handle is no window.
bool native_hide(HWND window);

// Asks the window manager for no border colour (Windows 11); false where it has none to clear.
bool clear_border_colour(HWND window);

} // namespace brenvik_hub::windows_shell
