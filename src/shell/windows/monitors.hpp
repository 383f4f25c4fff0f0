#pragma once

#include "core/geometry.hpp"

#include <windows.h>

#include <optional>

namespace brenvik_hub::windows_shell {

// Monitors in physical pixels (the executable is per-monitor DPI aware); the scale is the
// monitor's effective DPI over 96.
[[nodiscard]] std::optional<Monitor> monitor_at(Point point);
[[nodiscard]] std::optional<Monitor> primary_monitor();

// The work area (the monitor without the taskbar) of the monitor nearest to the window.
[[nodiscard]] std::optional<Rect> work_area_near(HWND window);

} // namespace brenvik_hub::windows_shell
