#include "core/panel_outline.hpp"

#include <algorithm>
#include <cmath>

namespace brenvik_hub {

namespace {

// Window shapes stay far below this; a larger box is not a panel.
constexpr double largest_extent = 1 << 20;

bool usable(double value) noexcept
{
    return std::isfinite(value) && std::abs(value) <= largest_extent;
}

} // namespace

std::vector<Rect> rounded_outline_rows(const PanelOutline& panel)
{
    std::vector<Rect> rows;
    if (!usable(panel.x) || !usable(panel.y) || !usable(panel.width) || !usable(panel.height) || panel.width <= 0 ||
        panel.height <= 0) {
        return rows;
    }
    const double radius =
        std::clamp(std::isfinite(panel.radius) ? panel.radius : 0.0, 0.0, std::min(panel.width, panel.height) / 2);
    const double left = panel.x;
    const double right = panel.x + panel.width;
    const double top = panel.y;
    const double bottom = panel.y + panel.height;
    const auto first_row = static_cast<int>(std::floor(top));
    const auto last_row = static_cast<int>(std::ceil(bottom));
    for (int row = first_row; row < last_row; ++row) {
        const double centre_y = row + 0.5;
        if (centre_y < top || centre_y > bottom) {
            continue;
        }
        // How far the corner's arc stands in from the straight edge at this row's centre.
        double inset = 0;
        const double from_arc_centre = std::max({top + radius - centre_y, centre_y - (bottom - radius), 0.0});
        if (from_arc_centre > 0) {
            inset = radius - std::sqrt(std::max(radius * radius - from_arc_centre * from_arc_centre, 0.0));
        }
        // Pixels whose centres lie within [left + inset, right - inset].
        const auto start = static_cast<int>(std::ceil(left + inset - 0.5));
        const auto end = static_cast<int>(std::floor(right - inset - 0.5)) + 1;
        if (end <= start) {
            continue;
        }
        if (!rows.empty() && rows.back().x == start && rows.back().width == end - start &&
            rows.back().y + rows.back().height == row) {
            ++rows.back().height;
        } else {
            rows.push_back(Rect{start, row, end - start, 1});
        }
    }
    return rows;
}

} // namespace brenvik_hub
