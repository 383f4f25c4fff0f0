#include "os/environment.hpp"

#include "os/win32/text.hpp"

#include <windows.h>

namespace brenvik_hub::os {

std::optional<std::string> environment_variable(std::string_view name)
{
    const std::wstring wide_name = win32::to_wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            // Zero is also the length of a variable set to the empty text.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return win32::to_utf8(value);
        }
        // Too small: the answer is the size needed, terminating NUL included.
        value.resize(length);
    }
}

} // namespace brenvik_hub::os
