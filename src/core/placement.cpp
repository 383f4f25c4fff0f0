#include "core/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brenvik_hub {

namespace {

// Logical pixels, scaled by the monitor before use.
constexpr double popup_overhang = 20;
constexpr double popup_gap = 12;
constexpr double popup_bottom_reserve = 64;
constexpr double toast_right_margin = 20;
constexpr double toast_bottom_margin = 64;

// Sums in 64 bits, then back into 32 with saturation: monitor edges near the limits must not wrap.
std::int32_t saturate(std::int64_t value) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The lower bound wins whenever the monitor is too small for both.
std::int64_t clamp_low_wins(std::int64_t desired, std::int64_t low, std::int64_t high) noexcept
{
    if (desired < low) {
        return low;
    }
    return std::min(desired, std::max(low, high));
}

struct Span {
    std::int64_t start;
    std::int64_t length;
};

Span fit_span(std::int64_t length, std::int64_t area_start, std::int64_t area_length) noexcept
{
    if (length <= area_length) {
        return {area_start + (area_length - length) / 2, length};
    }
    return {area_start, std::max<std::int64_t>(area_length, 0)};
}

} // namespace

std::int32_t truncate_to_i32(double value) noexcept
{
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(std::trunc(value));
}

Point tray_popup_position(double click_x, double click_y, Size popup, const Monitor& monitor) noexcept
{
    const std::int64_t gap = truncate_to_i32(popup_gap * monitor.scale);
    const std::int64_t overhang = truncate_to_i32(popup_overhang * monitor.scale);
    const std::int64_t reserve = truncate_to_i32(popup_bottom_reserve * monitor.scale);
    const std::int64_t x = truncate_to_i32(click_x);
    const std::int64_t y = truncate_to_i32(click_y);
    const Rect& m = monitor.rect;

    const std::int64_t left = clamp_low_wins(x - popup.width + overhang, std::int64_t{m.x} + gap,
                                             std::int64_t{m.x} + m.width - popup.width - gap);
    const std::int64_t top = clamp_low_wins(y - popup.height - gap, std::int64_t{m.y} + gap,
                                            std::int64_t{m.y} + m.height - popup.height - reserve);
    return {saturate(left), saturate(top)};
}

Point corner_popup_position(Size popup, const Rect& work_area, double scale) noexcept
{
    const std::int64_t gap = truncate_to_i32(popup_gap * scale);
    const std::int64_t lowest = std::int64_t{work_area.x} + gap;
    const std::int64_t left = std::max(lowest, std::int64_t{work_area.x} + work_area.width - popup.width - gap);
    return {saturate(left), saturate(std::int64_t{work_area.y} + gap)};
}

Point panel_corner(const Rect& work_area, const Rect& monitor) noexcept
{
    const std::int64_t above = std::int64_t{work_area.y} - monitor.y;
    const std::int64_t below =
        (std::int64_t{monitor.y} + monitor.height) - (std::int64_t{work_area.y} + work_area.height);
    const std::int64_t right = std::int64_t{work_area.x} + work_area.width - 1;
    const std::int64_t y = below > above ? std::int64_t{work_area.y} + work_area.height - 1 : work_area.y;
    return {saturate(right), saturate(y)};
}

Point toast_position(Size toast, const Monitor& primary) noexcept
{
    const std::int64_t right = truncate_to_i32(toast_right_margin * primary.scale);
    const std::int64_t bottom = truncate_to_i32(toast_bottom_margin * primary.scale);
    const Rect& m = primary.rect;
    return {saturate(std::int64_t{m.x} + m.width - toast.width - right),
            saturate(std::int64_t{m.y} + m.height - toast.height - bottom)};
}

Rect fit_in_work_area(Size window, const Rect& work_area) noexcept
{
    const Span across = fit_span(window.width, work_area.x, work_area.width);
    const Span down = fit_span(window.height, work_area.y, work_area.height);
    return {saturate(across.start), saturate(down.start), saturate(across.length), saturate(down.length)};
}

} // namespace brenvik_hub
