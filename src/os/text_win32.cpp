/*
 * Converts between UTF-8 and UTF-16 and lowers case through the Windows API. Each conversion calls
 * the API twice: first without a buffer to learn the length, then to fill a string of that size.
 * Lengths are passed explicitly, so the views need no terminating NUL. Empty text returns early
 * because the API treats a zero length as an error.
 */
#include "os/win32/text.hpp"

#include <windows.h>

#include <climits>

namespace brenvik_hub::os::win32 {

namespace {

// The conversion functions count in int; texts beyond that are cut (no path or value is that
// long).
int int_length(std::size_t length)
{
    return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

} // namespace

std::wstring to_wide(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length = int_length(text.size());
    // With no flags set, malformed UTF-8 is replaced rather than refused.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string to_utf8(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length = int_length(text.size());
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD.
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::wstring to_lower(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length = int_length(text.size());
    // The invariant locale keeps the result independent of the user's language settings.
    const int needed =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), length, nullptr, 0, nullptr, nullptr, 0);
    // Falls back to the unchanged text, where the two conversions above return an empty string.
    if (needed <= 0) {
        return std::wstring(text);
    }
    std::wstring lowered(static_cast<std::size_t>(needed), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), length, lowered.data(), needed, nullptr,
                    nullptr, 0);
    return lowered;
}

} // namespace brenvik_hub::os::win32
