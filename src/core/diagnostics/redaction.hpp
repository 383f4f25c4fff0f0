#pragma once

#include <string>
#include <string_view>

namespace brenvik_hub {

// The line with every URL ("scheme://...") replaced by its host alone, so that a log handed to
// someone else names the sites but no page, query or file: "https://video.example/watch?v=1"
// becomes "video.example". User names and ports in the authority are dropped too.
[[nodiscard]] std::string hosts_only(std::string_view line);

// The last `count` lines of text (a final line without its line feed counts).
[[nodiscard]] std::string last_lines(std::string_view text, std::size_t count);

} // namespace brenvik_hub
