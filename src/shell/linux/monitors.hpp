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

} // namespace brenvik_hub::linux_shell
