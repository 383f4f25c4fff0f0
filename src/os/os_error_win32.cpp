#include "os/os_error.hpp"

#include "os/win32/text.hpp"

#include <windows.h>

#include <memory>
#include <string>

namespace brenvik_hub::os {

namespace {

struct LocalFreer {
    void operator()(wchar_t* buffer) const noexcept { ::LocalFree(buffer); }
};

std::string system_message(DWORD code)
{
    wchar_t* raw = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        // With ALLOCATE_BUFFER the function writes the buffer's address here.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreer> owned(raw);
    if (length == 0 || raw == nullptr) {
        return "Unknown error";
    }
    std::wstring_view message(raw, length);
    // System messages end in a line break; the caller adds " (os error N)" on the same line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
        message.remove_suffix(1);
    }
    return win32::to_utf8(message);
}

} // namespace

std::string OsError::text() const
{
    return system_message(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

OsError last_os_error()
{
    return OsError{static_cast<long>(::GetLastError())};
}

} // namespace brenvik_hub::os
