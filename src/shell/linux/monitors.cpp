#include "shell/linux/monitors.hpp"

#include "core/placement.hpp"
#include "shell/linux/desktop_kind.hpp"

#include <gdk/gdk.h>

#include <algorithm>
#include <cstdint>

namespace brenvik_hub::linux_shell {

namespace {

// Tray icons are 16 to 32 pixels with some padding on every panel we know.
constexpr std::int64_t tray_slot = 48;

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

std::optional<Point> pointer_position()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display == nullptr ? nullptr : gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (pointer == nullptr) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor == nullptr ? 1 : gdk_monitor_get_scale_factor(monitor);
    return Point{x * scale, y * scale};
}

Point activation_point(Point host_point)
{
    const std::optional<Point> pointer = pointer_position();
    int scale = 1;
    if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
        // The logical reading's monitor gives the scale; X11 has one for the whole screen anyway.
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, host_point.x, host_point.y)) {
            scale = gdk_monitor_get_scale_factor(monitor);
        }
    }
    if (inside_one_tray_slot(host_point, scale) && manager_places_windows(gdk_screen_get_default())) {
        if (const std::optional<Point> corner = primary_panel_corner()) {
            return *corner;
        }
    }
    return nearer_reading(host_point, scale, pointer);
}

bool inside_one_tray_slot(Point host_point, int scale) noexcept
{
    const std::int64_t slot = tray_slot * std::max(scale, 1);
    return host_point.x >= 0 && host_point.y >= 0 && host_point.x < slot && host_point.y < slot;
}

Point clear_of_top_bar(Point top_left, const Rect& monitor, const Rect& work_area, int scale) noexcept
{
    const std::int64_t reserved = std::int64_t{work_area.y} - monitor.y;
    const std::int64_t band = reserved > 0 ? reserved : tray_slot * std::max(scale, 1);
    const std::int64_t lowest = std::int64_t{monitor.y} + band;
    return {top_left.x, static_cast<std::int32_t>(std::max<std::int64_t>(top_left.y, lowest))};
}

std::optional<Point> primary_panel_corner()
{
    const std::optional<Rect> area = primary_work_area();
    const std::optional<Monitor> monitor = primary_monitor();
    if (!area || !monitor) {
        return std::nullopt;
    }
    return panel_corner(*area, monitor->rect);
}

Point nearer_reading(Point host_point, int scale, std::optional<Point> pointer) noexcept
{
    const Point logical{static_cast<std::int32_t>(std::int64_t{host_point.x} * scale),
                        static_cast<std::int32_t>(std::int64_t{host_point.y} * scale)};
    if (!pointer || scale <= 1) {
        return host_point;
    }
    const auto distance = [&](Point reading) {
        const std::int64_t dx = std::int64_t{reading.x} - pointer->x;
        const std::int64_t dy = std::int64_t{reading.y} - pointer->y;
        return dx * dx + dy * dy;
    };
    return distance(logical) < distance(host_point) ? logical : host_point;
}

} // namespace brenvik_hub::linux_shell
