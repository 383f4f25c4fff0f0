#include "core/panel_outline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brenvik_hub {
namespace {

// Whether a point lies inside the rounded rectangle, worked out directly from the corner circles.
bool inside(const PanelOutline& panel, double radius, double x, double y)
{
    if (x < panel.x || x > panel.x + panel.width || y < panel.y || y > panel.y + panel.height) {
        return false;
    }
    const double cx = std::clamp(x, panel.x + radius, panel.x + panel.width - radius);
    const double cy = std::clamp(y, panel.y + radius, panel.y + panel.height - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool covered(const std::vector<Rect>& rows, int x, int y)
{
    for (const auto& row : rows) {
        if (x >= row.x && x < row.x + row.width && y >= row.y && y < row.y + row.height) {
            return true;
        }
    }
    return false;
}

struct OutlineCase {
    const char* name;
    PanelOutline panel;
    double effective_radius;
};

class RoundedOutline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(RoundedOutline, HoldsExactlyThePixelsWhoseCentresLieInside)
{
    const auto& c = GetParam();
    const auto rows = rounded_outline_rows(c.panel);
    ASSERT_FALSE(rows.empty());
    const int left = static_cast<int>(std::floor(c.panel.x)) - 2;
    const int top = static_cast<int>(std::floor(c.panel.y)) - 2;
    const int right = static_cast<int>(std::ceil(c.panel.x + c.panel.width)) + 2;
    const int bottom = static_cast<int>(std::ceil(c.panel.y + c.panel.height)) + 2;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            ASSERT_EQ(covered(rows, x, y), inside(c.panel, c.effective_radius, x + 0.5, y + 0.5))
                << "pixel (" << x << ", " << y << ")";
        }
    }
    // Rows run top to bottom without overlapping, and equal neighbours are merged.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_GE(rows[i].y, rows[i - 1].y + rows[i - 1].height);
        EXPECT_FALSE(rows[i].y == rows[i - 1].y + rows[i - 1].height && rows[i].x == rows[i - 1].x &&
                     rows[i].width == rows[i - 1].width);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundedOutline,
                         ::testing::Values(OutlineCase{"tray_panel", {8, 8, 276, 244, 16}, 16},
                                           OutlineCase{"toast_card", {8, 8, 324, 68, 14}, 14},
                                           OutlineCase{"fractional_box", {8.5, 7.25, 100.5, 50.75, 12.5}, 12.5},
                                           OutlineCase{"square_corners", {3, 4, 20, 10, 0}, 0},
                                           OutlineCase{"radius_beyond_half_the_side", {0, 0, 40, 20, 30}, 10},
                                           OutlineCase{"negative_radius", {0, 0, 40, 20, -5}, 0}),
                         [](const ::testing::TestParamInfo<OutlineCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(RoundedOutline, CutsTheCornersAndKeepsTheSidesStraight)
{
    const auto rows = rounded_outline_rows({8, 8, 276, 244, 16});
    // The top row stands 12 px in from each side; the middle is one full-width block, which
    // begins where the arc is less than half a pixel in.
    ASSERT_GE(rows.size(), 3U);
    EXPECT_EQ(rows.front(), (Rect{20, 8, 252, 1}));
    EXPECT_EQ(rows.back(), (Rect{20, 251, 252, 1}));
    EXPECT_EQ(rows[rows.size() / 2], (Rect{8, 20, 276, 220}));
}

TEST(RoundedOutline, GivesNothingForAnUnusableBox)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (const PanelOutline& panel :
         {PanelOutline{0, 0, 0, 10, 2}, PanelOutline{0, 0, 10, -1, 2}, PanelOutline{nan, 0, 10, 10, 2},
          PanelOutline{0, 0, infinity, 10, 2}, PanelOutline{0, 0, 1e9, 10, 2}}) {
        EXPECT_TRUE(rounded_outline_rows(panel).empty()) << panel.x << ' ' << panel.width << ' ' << panel.height;
    }
    // A radius that is not a number leaves square corners.
    EXPECT_EQ(rounded_outline_rows({0, 0, 10, 10, nan}), (std::vector<Rect>{{0, 0, 10, 10}}));
}

} // namespace
} // namespace brenvik_hub
