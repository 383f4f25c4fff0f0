#pragma once

#include "core/geometry.hpp"

namespace brenvik_hub {

// How much larger than at 96 dpi the desktop asks for text (GNOME's Large Text gives 120 dpi, a
// font DPI of 144 is common on laptops). The web view zooms every page by this factor, so a window
// of the designed size would show its page in a smaller viewport. A resolution that is not a
// positive number (none published) gives 1; the factor stays between 0.5 and 4.
[[nodiscard]] double text_factor(double dpi) noexcept;

// A window's designed logical size grown by the text factor, each side rounded up, so that the
// page keeps at least its designed size in CSS pixels after the zoom.
[[nodiscard]] Size grown_by_text(Size designed, double factor) noexcept;

} // namespace brenvik_hub
