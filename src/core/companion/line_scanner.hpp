#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brenvik_hub {

inline constexpr std::string_view download_line_prefix = "[job ";
inline constexpr std::string_view download_line_marker = "] preparing ";

// Classifies the lines of companion.log as they stream past, chunk by chunk. A line's verdict is
// kept in a few flags rather than in its bytes, so memory stays constant however long a line
// grows before its line feed arrives, and a line split between two chunks counts once.
class LineScanner {
public:
    void feed(std::string_view bytes) noexcept;

    // Bytes of the complete lines seen so far (line feeds included).
    [[nodiscard]] std::uint64_t consumed() const noexcept { return m_consumed; }
    [[nodiscard]] std::size_t download_starts() const noexcept { return m_download_starts; }

private:
    void end_line() noexcept;
    void after_marker(std::uint8_t byte) noexcept;
    [[nodiscard]] bool decided() const noexcept { return !m_prefix_ok || m_text_after_marker; }

    std::uint64_t m_consumed = 0;
    std::uint64_t m_line_length = 0; // bytes of the current line before its line feed
    std::size_t m_download_starts = 0;
    bool m_prefix_ok = true;
    std::size_t m_marker_matched = 0;
    bool m_marker_found = false;
    bool m_text_after_marker = false;
    // A multi-byte character after the marker that may be white space, such as U+00A0.
    std::uint32_t m_pending = 0;
    std::size_t m_pending_length = 0;
    std::size_t m_pending_expected = 0;
};

} // namespace brenvik_hub
