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
// pointer, which the X server knows at the moment of the click, decides the unit.
[[nodiscard]] Point activation_point(Point host_point);

// The host's point read as physical pixels or as logical ones times scale, whichever lies nearer
// the pointer; the physical reading on a tie or without a pointer. The point itself, not the
// pointer, is kept: a host may activate from the keyboard, with the pointer anywhere.
[[nodiscard]] Point nearer_reading(Point host_point, int scale, std::optional<Point> pointer) noexcept;

} // namespace brenvik_hub::linux_shell
