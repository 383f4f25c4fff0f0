#include "core/companion/utf8.hpp"

#include <cstdint>

namespace brenvik_hub {

bool is_valid_utf8(std::string_view bytes) noexcept
{
    const auto at = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    const auto continuation = [&](std::size_t index) { return index < bytes.size() && (at(index) & 0xC0U) == 0x80U; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = at(i);
        if (lead < 0x80U) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
        std::uint8_t low = 0x80U;
        std::uint8_t high = 0xBFU;
        if (lead >= 0xC2U && lead <= 0xDFU) {
            length = 2;
        } else if (lead >= 0xE0U && lead <= 0xEFU) {
            length = 3;
            low = lead == 0xE0U ? 0xA0U : 0x80U;
            high = lead == 0xEDU ? 0x9FU : 0xBFU;
        } else if (lead >= 0xF0U && lead <= 0xF4U) {
            length = 4;
            low = lead == 0xF0U ? 0x90U : 0x80U;
            high = lead == 0xF4U ? 0x8FU : 0xBFU;
        } else {
            return false;
        }
        if (i + 1 >= bytes.size() || at(i + 1) < low || at(i + 1) > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (!continuation(i + k)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace brenvik_hub
