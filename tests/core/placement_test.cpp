#include "core/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brenvik_hub {
namespace {

struct PopupCase {
    const char* name;
    Monitor monitor;
    Size popup;
    double x;
    double y;
    Point expected;
};

class TrayPopupPlacement : public ::testing::TestWithParam<PopupCase> {};

TEST_P(TrayPopupPlacement, KeepsThePopupBesideTheClickAndInsideTheMonitor)
{
    const auto& c = GetParam();
    EXPECT_EQ(tray_popup_position(c.x, c.y, c.popup, c.monitor), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayPopupPlacement,
    ::testing::Values(
        // Desired (508, 318) crosses the right margin and the bottom reserve: both clamp.
        PopupCase{"bottom_right_corner", {{0, 0, 800, 600}, 1.0}, {292, 260}, 780, 590, {496, 276}},
        // Gap 15, overhang 25, bottom reserve 80 at 125 %.
        PopupCase{"scaled", {{0, 0, 800, 600}, 1.25}, {365, 325}, 700, 590, {360, 195}},
        PopupCase{"monitor_left_of_primary", {{-800, 0, 800, 600}, 1.0}, {292, 260}, -20, 590, {-304, 276}},
        // Taskbar on the left: the left edge stops at MX + gap.
        PopupCase{"left_edge", {{0, 0, 800, 600}, 1.0}, {292, 260}, 10, 590, {12, 276}},
        PopupCase{"left_edge_scaled", {{100, 0, 800, 600}, 2.0}, {584, 520}, 110, 590, {124, 24}},
        // Taskbar at the top: the top edge stops at MY + gap, below the click point.
        PopupCase{"top_edge", {{0, 0, 800, 600}, 1.0}, {292, 260}, 400, 20, {128, 12}},
        // Too small for both bounds: the lower bound wins.
        PopupCase{"monitor_smaller_than_popup", {{0, 0, 200, 200}, 1.0}, {292, 260}, 150, 150, {12, 12}},
        PopupCase{"fractional_click_truncates", {{0, 0, 800, 600}, 1.0}, {292, 260}, 399.9, 399.9, {127, 127}},
        PopupCase{
            "not_a_number_click_is_zero", {{0, 0, 800, 600}, 1.0}, {292, 260}, std::nan(""), std::nan(""), {12, 12}},
        PopupCase{"not_a_number_scale_gives_zero_constants",
                  {{0, 0, 800, 600}, std::numeric_limits<double>::quiet_NaN()},
                  {292, 260},
                  400,
                  400,
                  {108, 140}},
        PopupCase{"saturating_click", {{0, 0, 800, 600}, 1.0}, {292, 260}, 1e300, -1e300, {496, 12}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct FitCase {
    const char* name;
    Size window;
    Rect work_area;
    Rect expected;
};

void PrintTo(const FitCase& item, std::ostream* out)
{
    *out << item.name;
}

class WorkAreaFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(WorkAreaFit, CentresWhatFitsAndKeepsTheRestInsideTheWorkArea)
{
    const auto& c = GetParam();
    EXPECT_EQ(fit_in_work_area(c.window, c.work_area), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkAreaFit,
    ::testing::Values(FitCase{"fits_centred", {500, 716}, {0, 0, 1920, 1040}, {710, 162, 500, 716}},
                      // 716 logical px at 150 % above a 72 px taskbar on a 1920 x 1080 screen.
                      FitCase{"taller_at_150_percent", {750, 1074}, {0, 0, 1920, 1008}, {585, 0, 750, 1008}},
                      // A taskbar at the top: the window starts below it.
                      FitCase{"taskbar_on_top", {750, 1074}, {0, 72, 1920, 1008}, {585, 72, 750, 1008}},
                      // A 1280 x 720 screen with a 27 px panel.
                      FitCase{"small_linux_screen", {500, 716}, {0, 27, 1280, 693}, {390, 27, 500, 693}},
                      // A monitor above and left of the primary one.
                      FitCase{"monitor_above_left", {500, 716}, {-1280, -720, 1280, 680}, {-890, -720, 500, 680}},
                      FitCase{"wider_than_the_area", {1000, 300}, {100, 0, 800, 600}, {100, 150, 800, 300}},
                      FitCase{"exact_fit", {800, 600}, {0, 0, 800, 600}, {0, 0, 800, 600}},
                      FitCase{"empty_area", {500, 716}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TruncateToI32, TruncatesTowardZeroAndSaturates)
{
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    const std::pair<double, std::int32_t> cases[] = {
        {15.9, 15},        {-15.9, -15}, {0.0, 0},      {3e9, max},
        {-3e9, min},       {1e308, max}, {-1e308, min}, {std::numeric_limits<double>::infinity(), max},
        {std::nan(""), 0},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(truncate_to_i32(value), expected) << value;
    }
}

TEST(ToastPlacement, SitsAboveTheTaskbarReserveOnThePrimaryMonitor)
{
    EXPECT_EQ(toast_position({340, 84}, {{0, 0, 800, 600}, 1.0}), (Point{440, 452}));
    EXPECT_EQ(toast_position({510, 126}, {{0, 0, 900, 600}, 1.5}), (Point{360, 378}));
    // Margins of 20 * 1.25 = 25 and 64 * 1.25 = 80; a primary monitor that is not at the origin.
    EXPECT_EQ(toast_position({425, 105}, {{1920, 0, 2560, 1440}, 1.25}),
              (Point{1920 + 2560 - 425 - 25, 1440 - 105 - 80}));
    EXPECT_EQ(toast_position({340, 84}, {{0, 0, 800, 600}, std::nan("")}), (Point{460, 516}));
}

TEST(CornerPlacement, SitsTheGapInFromTheWorkAreasTopRight)
{
    struct Case {
        Size popup;
        Rect work_area;
        double scale;
        Point expected;
    };
    const Case cases[] = {
        // A top bar of 32 px: the popup sits below it, 12 px in from the right edge.
        {{292, 260}, {0, 32, 1280, 768}, 1.0, {1280 - 292 - 12, 32 + 12}},
        // Scale 2: popup and gap doubled; a work area that does not start at the origin.
        {{584, 520}, {1920, 64, 2560, 1376}, 2.0, {1920 + 2560 - 584 - 24, 64 + 24}},
        // Narrower than the popup: the left edge wins.
        {{292, 260}, {100, 0, 200, 600}, 1.0, {112, 12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corner_popup_position(c.popup, c.work_area, c.scale), c.expected);
    }
}

TEST(CornerPlacement, StandsInForAnUnknownIconOnThePanelsSide)
{
    struct Case {
        Rect work_area;
        Rect monitor;
        Point expected;
    };
    const Case cases[] = {
        // GNOME's top bar.
        {{0, 32, 1280, 768}, {0, 0, 1280, 800}, {1279, 32}},
        // A taskbar at the bottom (Plasma): the bottom-right corner, above it.
        {{0, 0, 1920, 1036}, {0, 0, 1920, 1080}, {1919, 1035}},
        // No panel at all, and a monitor right of another: the top.
        {{1280, 0, 1440, 900}, {1280, 0, 1440, 900}, {2719, 0}},
        // Panels on both edges, the bottom one taller.
        {{0, 24, 1280, 728}, {0, 0, 1280, 800}, {1279, 751}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panel_corner(c.work_area, c.monitor), c.expected);
    }
}

} // namespace
} // namespace brenvik_hub
