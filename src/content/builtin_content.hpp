#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::content {

// A page file as the web view receives it: decoded bytes and their content type.
struct Asset {
    std::string bytes;
    std::string_view content_type;
};

// Looks a path up in the table compiled into the executable ("/setup.html", "/logos/edge.svg").
// Keys begin with a slash; a path not in the table is not served.
[[nodiscard]] std::optional<Asset> load(std::string_view path);

// The content type that a file's extension names (html, css, js, svg, md, txt).
[[nodiscard]] std::string_view content_type_for(std::string_view path);

} // namespace brenvik_hub::content
