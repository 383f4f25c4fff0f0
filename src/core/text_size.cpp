/*
 * Turns a text resolution into a bounded factor and grows a window size by it, falling back to no
 * scaling when the number cannot be used.
 */
#include "core/text_size.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brenvik_hub {

namespace {

constexpr double reference_dpi = 96;
constexpr double smallest_factor = 0.5;
constexpr double largest_factor = 4;
// A product a rounding error above a whole pixel (365.0000001) stays that pixel.
constexpr double rounding_slack = 1e-6;

std::int32_t grown(std::int32_t length, double factor) noexcept
{
    // 301 at 1.25 is 376.25 and becomes 377.
    const double scaled = std::ceil(static_cast<double>(length) * factor - rounding_slack);
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined.
    return static_cast<std::int32_t>(
        std::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

double text_factor(double dpi) noexcept
{
    // Negated so that NaN, which fails the comparison, is caught too.
    if (!(dpi > 0) || !std::isfinite(dpi)) {
        return 1;
    }
    return std::clamp(dpi / reference_dpi, smallest_factor, largest_factor);
}

Size grown_by_text(Size designed, double factor) noexcept
{
    if (!(factor > 0) || !std::isfinite(factor)) {
        return designed;
    }
    return {grown(designed.width, factor), grown(designed.height, factor)};
}

} // namespace brenvik_hub
