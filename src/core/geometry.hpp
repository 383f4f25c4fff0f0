#pragma once

#include <cstdint>

namespace brenvik_hub {

// Physical pixels throughout.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Rect&) const = default;
};

struct Monitor {
    Rect rect; // the full monitor rectangle, not the work area
    double scale = 1.0;
};

} // namespace brenvik_hub
