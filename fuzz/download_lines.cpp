// The download-line scanner over any bytes cut into chunks at any points. Its own property: the
// verdict does not depend on where the chunks split. Beside it, each complete line is judged
// once more by a plain reading of the line rules.

#include "check.hpp"
#include "core/companion/line_scanner.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using brenvik_hub::download_line_marker;
using brenvik_hub::download_line_prefix;
using brenvik_hub::fuzz::require;

// The UTF-8 forms of Unicode's White_Space characters. UTF-8 is prefix-free, so a text is white
// space only when it parses as a run of these; any other byte decodes to a character that is not
// white space (U+FFFD for a broken sequence).
constexpr std::array<std::string_view, 25> white_space{
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

bool only_white_space(std::string_view text)
{
    while (!text.empty()) {
        const auto found =
            std::ranges::find_if(white_space, [&](std::string_view form) { return text.starts_with(form); });
        if (found == white_space.end()) {
            return false;
        }
        text.remove_prefix(found->size());
    }
    return true;
}

// A complete line without its line feed.
bool is_download_start(std::string_view line)
{
    if (!line.starts_with(download_line_prefix)) {
        return false;
    }
    const auto marker = line.find(download_line_marker);
    return marker != std::string_view::npos && !only_white_space(line.substr(marker + download_line_marker.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte's low bits give the number of cuts; each cut's position is taken from the
    // bytes after it, two at a time, and the remaining bytes are the log.
    const std::size_t cut_count = data[0] & 7U;
    std::string_view rest = brenvik_hub::fuzz::as_text(data + 1, size - 1);
    if (rest.size() < 2 * cut_count) {
        return 0;
    }
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < cut_count; ++i) {
        positions.push_back(static_cast<std::uint8_t>(rest[2 * i]) |
                            (static_cast<std::size_t>(static_cast<std::uint8_t>(rest[(2 * i) + 1])) << 8U));
    }
    const std::string_view log = rest.substr(2 * cut_count);
    for (auto& position : positions) {
        position %= log.size() + 1;
    }
    std::ranges::sort(positions);

    brenvik_hub::LineScanner whole;
    whole.feed(log);
    brenvik_hub::LineScanner chunked;
    std::size_t from = 0;
    for (const auto position : positions) {
        chunked.feed(log.substr(from, position - from));
        from = position;
    }
    chunked.feed(log.substr(from));
    require(chunked.download_starts() == whole.download_starts(), "the count does not depend on the chunks");
    require(chunked.consumed() == whole.consumed(), "the consumed bytes do not depend on the chunks");

    const auto last_line_feed = log.rfind('\n');
    require(whole.consumed() == (last_line_feed == std::string_view::npos ? 0 : last_line_feed + 1),
            "complete lines are consumed, the tail is left");
    std::size_t expected = 0;
    for (std::string_view lines = log.substr(0, whole.consumed()); !lines.empty();) {
        const auto end = lines.find('\n');
        expected += is_download_start(lines.substr(0, end)) ? 1U : 0U;
        lines.remove_prefix(end + 1);
    }
    require(whole.download_starts() == expected, "each complete line is judged by the line rules");
    return 0;
}
