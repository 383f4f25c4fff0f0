#pragma once

#include "core/geometry.hpp"

#include <vector>

namespace brenvik_hub {

// A page's visible panel as the page lays it out: its box in the window and its corner radius,
// in the page's pixels.
struct PanelOutline {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double radius = 0;
    bool operator==(const PanelOutline&) const = default;
};

// The panel's rounded rectangle as whole-pixel rows, top to bottom, for a window shape: a pixel
// belongs to the shape when its centre lies inside the outline. Runs of rows of equal extent are
// merged into one rectangle. An empty or non-finite box gives no rows; the radius is limited to
// half the shorter side.
[[nodiscard]] std::vector<Rect> rounded_outline_rows(const PanelOutline& panel);

} // namespace brenvik_hub
