/*
 * Pins the arithmetic that turns a text resolution into a zoom factor and a designed window size
 * into a grown one. Two tables drive the parameterised tests, and the last test chains the steps
 * into popup and toast placement: dpi to factor, factor to size, size to position. The functions
 * under test get plain values, so the cases share no state and need no order.
 */
#include "core/placement.hpp"
#include "core/text_size.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace brenvik_hub {
namespace {

struct FactorCase {
    // Becomes part of the test's name through the generator lambda, so it has to be unique within
    // its table and made of letters, digits or underscores.
    const char* name;
    double dpi;
    double expected;
};

class TextFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(TextFactor, IsTheResolutionOver96WithinItsBounds)
{
    EXPECT_DOUBLE_EQ(text_factor(GetParam().dpi), GetParam().expected);
}

// The factor is dpi / 96 held between 0.5 and 4.0: 10 dpi gives about 0.10 and is raised to 0.5,
// 1000 gives about 10.4 and is cut to 4.0. Zero, negative, NaN and infinite inputs fall back to
// 1.0 before the bounds matter, so infinity yields 1.0 and not 4.0.
INSTANTIATE_TEST_SUITE_P(Cases, TextFactor,
                         ::testing::Values(FactorCase{"Default", 96, 1.0}, FactorCase{"LargeText", 120, 1.25},
                                           FactorCase{"Dpi144", 144, 1.5}, FactorCase{"Smaller", 72, 0.75},
                                           FactorCase{"NonePublished", -1, 1.0}, FactorCase{"Zero", 0, 1.0},
                                           FactorCase{"NotANumber", std::nan(""), 1.0},
                                           FactorCase{"Infinite", std::numeric_limits<double>::infinity(), 1.0},
                                           FactorCase{"Tiny", 10, 0.5}, FactorCase{"Huge", 1000, 4.0}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct GrowCase {
    const char* name;
    Size designed;
    double factor;
    Size expected;
};

class GrownByText : public ::testing::TestWithParam<GrowCase> {};

TEST_P(GrownByText, KeepsAtLeastTheDesignedSizeAfterTheZoom)
{
    const auto& c = GetParam();
    const Size grown = grown_by_text(c.designed, c.factor);
    EXPECT_EQ(grown, c.expected);
    // Dividing back makes sense only for a usable factor and an uncapped width: in the Saturates
    // case the maximum over 4 lies far below the designed width.
    if (c.factor > 0 && std::isfinite(c.factor) && grown.width < std::numeric_limits<std::int32_t>::max()) {
        // The page's viewport is the window over the factor: never below the designed size.
        EXPECT_GE(grown.width / c.factor, c.designed.width - 1e-6);
        EXPECT_GE(grown.height / c.factor, c.designed.height - 1e-6);
    }
}

// Each side is designed * factor, rounded up: 292 * 106 / 96 is about 322.4 and gives 323, while
// 292 * 1.25 is exactly 365. The sides saturate separately, so a capped width still leaves the
// height at 1 * 4 = 4.
INSTANTIATE_TEST_SUITE_P(Cases, GrownByText,
                         ::testing::Values(GrowCase{"PopupAt96", {292, 260}, 1.0, {292, 260}},
                                           GrowCase{"PopupAt120", {292, 260}, 1.25, {365, 325}},
                                           GrowCase{"PopupAt144", {292, 260}, 1.5, {438, 390}},
                                           GrowCase{"ToastAt120", {340, 84}, 1.25, {425, 105}},
                                           GrowCase{"SetupAt144", {500, 716}, 1.5, {750, 1074}},
                                           // 106 dpi: a fraction of a pixel rounds up, or a line of text would wrap.
                                           GrowCase{"RoundsUp", {292, 260}, 106.0 / 96, {323, 288}},
                                           GrowCase{"NoFactor", {292, 260}, std::nan(""), {292, 260}},
                                           GrowCase{"Saturates",
                                                    {std::numeric_limits<std::int32_t>::max(), 1},
                                                    4.0,
                                                    {std::numeric_limits<std::int32_t>::max(), 4}}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(GrownByText, TheGrownPopupIsPlacedByTheSameArithmetic)
{
    // 120 dpi on an 800 x 600 monitor at scale 1: the 365 x 325 popup for a click at (780, 590)
    // is held the gap from the right edge and the reserve from the bottom, as any popup is.
    const Size popup = grown_by_text({292, 260}, text_factor(120));
    // Across, 800 - 365 - 12 = 423; down, 600 - 325 - 64 = 211.
    EXPECT_EQ(tray_popup_position(780, 590, popup, Monitor{{0, 0, 800, 600}, 1.0}), (Point{423, 211}));
    EXPECT_EQ(toast_position(grown_by_text({340, 84}, text_factor(120)), Monitor{{0, 0, 800, 600}, 1.0}),
              (Point{800 - 425 - 20, 600 - 105 - 64}));
}

} // namespace
} // namespace brenvik_hub
