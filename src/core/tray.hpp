#pragma once

#include "core/shell.hpp"

namespace brenvik_hub {

class Hub;

// The tray icon's click handler: a released left or right click toggles the popup.
void handle_tray_event(Hub& hub, const TrayEvent& event);

// Hides the toast, places the popup beside the click point within its monitor, shows and
// focuses it, then tells the page it opened.
void open_tray_popup(Hub& hub, double click_x, double click_y);

// The same without a tray icon: the popup at the top-right corner of the primary monitor's work
// area.
void open_tray_popup_in_corner(Hub& hub, const Rect& work_area);

} // namespace brenvik_hub
