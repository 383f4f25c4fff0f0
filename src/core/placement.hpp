#pragma once

#include "core/geometry.hpp"

#include <cstdint>

namespace brenvik_hub {

// Truncation toward zero into 32 bits, saturating at the limits; a value that is not a number
// gives 0.
[[nodiscard]] std::int32_t truncate_to_i32(double value) noexcept;

// Where the tray popup's top-left corner goes for a click at (click_x, click_y) on monitor.
[[nodiscard]] Point tray_popup_position(double click_x, double click_y, Size popup, const Monitor& monitor) noexcept;

// Where the tray popup's top-left corner goes when no tray icon gives a point: the top-right
// corner of the work area, the gap in from its top and right edges (the left edge wins).
[[nodiscard]] Point corner_popup_position(Size popup, const Rect& work_area, double scale) noexcept;

// A click point that stands in for a tray icon whose place is not known: the work area's
// right-hand corner on the side of the monitor where panels take the most room (a top bar: the
// top-right corner; a taskbar at the bottom: the bottom-right one), the top on a tie.
[[nodiscard]] Point panel_corner(const Rect& work_area, const Rect& monitor) noexcept;

// Where the toast's top-left corner goes on the primary monitor.
[[nodiscard]] Point toast_position(Size toast, const Monitor& primary) noexcept;

// Where a window of the given size goes on a work area (the monitor less its taskbars and
// panels): centred on each axis where it fits; where it does not, its edge at the work area's
// edge and its extent cut to the work area's, so the title bar and the close button stay on the
// screen and the page scrolls inside.
[[nodiscard]] Rect fit_in_work_area(Size window, const Rect& work_area) noexcept;

} // namespace brenvik_hub
