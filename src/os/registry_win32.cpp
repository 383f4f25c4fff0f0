#include "os/win32/registry.hpp"

#include "os/win32/text.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

namespace brenvik_hub::os::win32 {

namespace {

std::unexpected<OsError> registry_error(LSTATUS status)
{
    return std::unexpected(OsError{status});
}

// Replaces every unpaired surrogate, so the text converts to UTF-8 and paths alike.
void replace_unpaired_surrogates(std::wstring& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            text[i] = L'\xFFFD';
        }
    }
}

} // namespace

void RegistryKey::close() noexcept
{
    if (m_key != nullptr) {
        ::RegCloseKey(m_key);
    }
    m_key = nullptr;
}

OsResult<RegistryKey> open_key(HKEY parent, std::wstring_view path, REGSAM access)
{
    HKEY key = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(parent, std::wstring(path).c_str(), 0, access, &key);
    if (status != ERROR_SUCCESS) {
        return registry_error(status);
    }
    return RegistryKey(key);
}

OsResult<RegistryKey> create_key(HKEY parent, std::wstring_view path, REGSAM access)
{
    HKEY key = nullptr;
    const LSTATUS status = ::RegCreateKeyExW(parent, std::wstring(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             access, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        return registry_error(status);
    }
    return RegistryKey(key);
}

OsResult<std::optional<RegistryValue>> read_value(HKEY key, std::wstring_view name)
{
    const std::wstring value_name(name);
    RegistryValue value;
    value.data.resize(256);
    // A value that grows between two calls asks for more again; a few rounds settle it.
    for (int round = 0; round < 16; ++round) {
        auto size = static_cast<DWORD>(value.data.size());
        DWORD type = REG_NONE;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the API takes raw bytes
        const LSTATUS status = ::RegQueryValueExW(key, value_name.c_str(), nullptr, &type,
                                                  reinterpret_cast<BYTE*>(value.data.data()), &size);
        if (status == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        if (status == ERROR_MORE_DATA) {
            value.data.resize(std::max<std::size_t>(size, value.data.size() * 2));
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return registry_error(status);
        }
        value.type = type;
        value.data.resize(size);
        return value;
    }
    return registry_error(ERROR_MORE_DATA);
}

OsResult<void> write_value(HKEY key, std::wstring_view name, DWORD type, const void* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(UINT_MAX)) {
        return registry_error(ERROR_INVALID_PARAMETER);
    }
    const LSTATUS status = ::RegSetValueExW(key, std::wstring(name).c_str(), 0, type, static_cast<const BYTE*>(data),
                                            static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS) {
        return registry_error(status);
    }
    return {};
}

OsResult<void> write_string(HKEY key, std::wstring_view name, std::wstring_view text)
{
    // The stored data includes the terminating NUL.
    const std::wstring data(text);
    return write_value(key, name, REG_SZ, data.c_str(), (data.size() + 1) * sizeof(wchar_t));
}

OsResult<void> delete_value(HKEY key, std::wstring_view name)
{
    const LSTATUS status = ::RegDeleteValueW(key, std::wstring(name).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return registry_error(status);
    }
    return {};
}

std::optional<std::wstring> value_text(const RegistryValue& value)
{
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ) {
        return std::nullopt;
    }
    // An odd last byte is half a unit and carries no character.
    std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value.data.data(), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    if (value.type == REG_MULTI_SZ) {
        std::ranges::replace(text, L'\0', L'\n');
    }
    replace_unpaired_surrogates(text);
    return text;
}

} // namespace brenvik_hub::os::win32
