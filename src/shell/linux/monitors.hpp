#pragma once

#include "core/geometry.hpp"

#include <optional>

namespace brenvik_hub::linux_shell {

// Monitors in physical pixels: GDK's logical geometry times the monitor's scale factor.
// Call on the UI thread.
[[nodiscard]] std::optional<Monitor> monitor_containing(Point point);
// The primary monitor; an X server that names none (Xvfb) has its first monitor taken.
[[nodiscard]] std::optional<Monitor> primary_monitor();
// The primary monitor's work area: without the panels and bars that reserve room on it.
[[nodiscard]] std::optional<Rect> primary_work_area();

// Where the pointer is, in physical pixels; none on a display without a pointer.
[[nodiscard]] std::optional<Point> pointer_position();

// A tray host's activation point in physical pixels. Hosts hand the point in physical or in
// logical pixels and do not say which (xfce's tray at scale 2 gives logical ones), so the
// pointer, which the X server knows at the moment of the click, decides the unit. Under a
// wlroots compositor a point within one tray slot of the screen's origin is no screen point
// (Debian 12's waybar, 0.9.17, hands the click's place inside the icon): the primary work
// area's corner on the panels' side stands in for it, as for the menu's entry through XWayland.
[[nodiscard]] Point activation_point(Point host_point);

// Whether a host's point lies within one tray slot (48 logical pixels, more than any panel
// gives an icon) of the screen's origin on both axes.
[[nodiscard]] bool inside_one_tray_slot(Point host_point, int scale) noexcept;

// Where an unmanaged popup may go under a compositor whose panels only it knows of (wlroots:
// its bars are its own surfaces, above which the popup's input would win): below the work area's
// top, and where that reserves nothing at the top (Xwayland is told of no panel), one tray slot
// below the monitor's top, so that the bar and its icon stay clickable. Physical pixels.
[[nodiscard]] Point clear_of_top_bar(Point top_left, const Rect& monitor, const Rect& work_area, int scale) noexcept;

// The primary work area's corner on the side where panels take the most room, as a click point;
// none without a primary monitor.
[[nodiscard]] std::optional<Point> primary_panel_corner();

// The host's point read as physical pixels or as logical ones times scale, whichever lies nearer
// the pointer; the physical reading on a tie or without a pointer. The point itself, not the
// pointer, is kept: a host may activate from the keyboard, with the pointer anywhere.
[[nodiscard]] Point nearer_reading(Point host_point, int scale, std::optional<Point> pointer) noexcept;

} // namespace brenvik_hub::linux_shell
