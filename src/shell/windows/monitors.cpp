/*
 * Picks a monitor by point or window and turns what Windows reports about it into the hub's own
 * geometry types. An empty optional means no monitor was found or its details could not be read.
 */
#include "shell/windows/monitors.hpp"

#include <shellscalingapi.h>

namespace brenvik_hub::windows_shell {

namespace {

constexpr double standard_dpi = 96.0;

// From edges to corner and size: left 1920 and right 4480 become x 1920 and width 2560.
Rect to_rect(const RECT& area)
{
    return {static_cast<std::int32_t>(area.left), static_cast<std::int32_t>(area.top),
            static_cast<std::int32_t>(area.right - area.left), static_cast<std::int32_t>(area.bottom - area.top)};
}

std::optional<Monitor> describe(HMONITOR monitor)
{
    if (monitor == nullptr) {
        return std::nullopt;
    }
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set first.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info) == FALSE) {
        return std::nullopt;
    }
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    // Kept when the DPI cannot be read, so the monitor is still reported; 144 DPI gives 144 / 96 =
    // 1.5.
    double scale = 1.0;
    if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0) {
        scale = static_cast<double>(dpi_x) / standard_dpi;
    }
    return Monitor{to_rect(info.rcMonitor), scale};
}

} // namespace

std::optional<Monitor> monitor_at(Point point)
{
    // A point outside every monitor yields null, hence nullopt, not the nearest monitor.
    return describe(MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONULL));
}

std::optional<Monitor> primary_monitor()
{
    // The primary monitor is the one that holds the origin of the virtual screen.
    return describe(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<Rect> work_area_near(HWND window)
{
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || GetMonitorInfoW(monitor, &info) == FALSE) {
        return std::nullopt;
    }
    return to_rect(info.rcWork);
}

} // namespace brenvik_hub::windows_shell
