#include "shell/linux/monitors.hpp"

#include <gdk/gdk.h>

namespace brenvik_hub::linux_shell {

namespace {

Monitor physical(GdkMonitor* monitor)
{
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale},
                   static_cast<double>(scale)};
}

} // namespace

std::optional<Monitor> monitor_containing(Point point)
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    // gdk_display_get_monitor_at_point answers the nearest monitor; the core wants "none" for
    // a point outside every monitor.
    const int count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
        const Monitor monitor = physical(gdk_display_get_monitor(display, index));
        const Rect& r = monitor.rect;
        if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height) {
            return monitor;
        }
    }
    return std::nullopt;
}

namespace {

GdkMonitor* primary_gdk_monitor()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return nullptr;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    return monitor;
}

} // namespace

std::optional<Monitor> primary_monitor()
{
    GdkMonitor* monitor = primary_gdk_monitor();
    if (monitor == nullptr) {
        return std::nullopt;
    }
    return physical(monitor);
}

std::optional<Rect> primary_work_area()
{
    GdkMonitor* monitor = primary_gdk_monitor();
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Rect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

} // namespace brenvik_hub::linux_shell
