#include "core/companion/line_scanner.hpp"

#include <cstring>

namespace brenvik_hub {

namespace {

bool is_ascii_white_space(std::uint8_t byte) noexcept
{
    return byte == ' ' || (byte >= 0x09U && byte <= 0x0DU);
}

// The multi-byte characters with the Unicode White_Space property, as their UTF-8 bytes.
bool is_white_space_sequence(std::uint32_t bytes, std::size_t length) noexcept
{
    if (length == 2) {
        return bytes == 0xC285U || bytes == 0xC2A0U;
    }
    return bytes == 0xE19A80U || (bytes >= 0xE28080U && bytes <= 0xE2808AU) || bytes == 0xE280A8U ||
           bytes == 0xE280A9U || bytes == 0xE280AFU || bytes == 0xE2819FU || bytes == 0xE38080U;
}

} // namespace

void LineScanner::feed(std::string_view bytes) noexcept
{
    const char* cursor = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    while (cursor != end) {
        if (decided()) {
            // The verdict is known: jump to the line feed.
            const void* found = std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor));
            if (found == nullptr) {
                m_line_length += static_cast<std::uint64_t>(end - cursor);
                return;
            }
            const char* line_feed = static_cast<const char*>(found);
            m_line_length += static_cast<std::uint64_t>(line_feed - cursor);
            cursor = line_feed + 1;
            end_line();
            continue;
        }
        const auto byte = static_cast<std::uint8_t>(*cursor++);
        if (byte == '\n') {
            end_line();
            continue;
        }
        if (m_line_length < download_line_prefix.size()) {
            m_prefix_ok = byte == static_cast<std::uint8_t>(download_line_prefix[m_line_length]);
        }
        ++m_line_length;
        if (!m_prefix_ok) {
            continue;
        }
        if (m_marker_found) {
            after_marker(byte);
            continue;
        }
        // The marker's first byte occurs nowhere else in it, so a mismatch restarts the match.
        if (byte == static_cast<std::uint8_t>(download_line_marker[m_marker_matched])) {
            m_marker_found = ++m_marker_matched == download_line_marker.size();
        } else {
            m_marker_matched = byte == static_cast<std::uint8_t>(download_line_marker[0]) ? 1 : 0;
        }
    }
}

void LineScanner::after_marker(std::uint8_t byte) noexcept
{
    if (m_pending_length > 0) {
        if ((byte & 0xC0U) != 0x80U) {
            // A broken sequence decodes as a replacement character: text.
            m_text_after_marker = true;
            return;
        }
        m_pending = (m_pending << 8U) | byte;
        if (++m_pending_length == m_pending_expected) {
            m_text_after_marker = !is_white_space_sequence(m_pending, m_pending_length);
            m_pending = 0;
            m_pending_length = 0;
        }
        return;
    }
    if (byte < 0x80U) {
        m_text_after_marker = !is_ascii_white_space(byte);
        return;
    }
    // Only these lead bytes can start a white-space character; anything else is text.
    m_pending_expected = byte == 0xC2U ? 2 : (byte >= 0xE1U && byte <= 0xE3U ? 3 : 0);
    if (m_pending_expected == 0) {
        m_text_after_marker = true;
        return;
    }
    m_pending = byte;
    m_pending_length = 1;
}

void LineScanner::end_line() noexcept
{
    // A sequence cut short by the line feed is a replacement character: text.
    const bool text = m_text_after_marker || m_pending_length > 0;
    if (m_prefix_ok && m_line_length >= download_line_prefix.size() && m_marker_found && text) {
        ++m_download_starts;
    }
    m_consumed += m_line_length + 1;
    m_line_length = 0;
    m_prefix_ok = true;
    m_marker_matched = 0;
    m_marker_found = false;
    m_text_after_marker = false;
    m_pending = 0;
    m_pending_length = 0;
    m_pending_expected = 0;
}

} // namespace brenvik_hub
