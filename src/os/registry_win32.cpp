/*
 * Wraps the Win32 registry calls so that a failure comes back as an OsError holding the status
 * code. open_key and create_key hand the raw handle to a RegistryKey, whose close releases it,
 * while the functions that read, write or delete values borrow an HKEY and leave it open.
 * read_value returns bytes with their type, and value_text turns those into text afterwards. Names
 * and paths arrive as views and are copied into std::wstring, because the API needs a terminating
 * NUL.
 */
#include "os/win32/registry.hpp"

#include "os/registry_text.hpp"

#include <algorithm>
#include <climits>

namespace brenvik_hub::os::win32 {

// The portable rules name the registry's own type numbers.
static_assert(REG_SZ == registry_string && REG_EXPAND_SZ == registry_expand_string &&
              REG_MULTI_SZ == registry_multi_string);

namespace {

std::unexpected<OsError> registry_error(LSTATUS status)
{
    return std::unexpected(OsError{status});
}

} // namespace

void RegistryKey::close() noexcept
{
    // The handle is cleared afterwards, so a second call does nothing.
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

// An existing key is opened rather than refused, and the caller is not told which of the two
// happened.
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

// A missing value is a success holding nullopt, so callers can tell it from a failed read.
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
            // At least doubling outpaces a growing value: from 256 bytes, a reported 300 gives 512
            // and a reported 4000 gives 4000.
            value.data.resize(std::max<std::size_t>(size, value.data.size() * 2));
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return registry_error(status);
        }
        value.type = type;
        // Cuts the buffer to the bytes really stored, so its unused tail never counts as data.
        value.data.resize(size);
        return value;
    }
    return registry_error(ERROR_MORE_DATA);
}

OsResult<void> write_value(HKEY key, std::wstring_view name, DWORD type, const void* data, std::size_t size)
{
    // The API takes a DWORD; a larger size would be silently shortened by the cast below.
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
    // The size is in bytes: two characters give (2 + 1) * 2 = 6.
    return write_value(key, name, REG_SZ, data.c_str(), (data.size() + 1) * sizeof(wchar_t));
}

OsResult<void> delete_value(HKEY key, std::wstring_view name)
{
    const LSTATUS status = ::RegDeleteValueW(key, std::wstring(name).c_str());
    // A value that is already gone counts as deleted.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return registry_error(status);
    }
    return {};
}

std::optional<std::wstring> value_text(const RegistryValue& value)
{
    const auto text = registry_value_text(value.type, value.data);
    if (!text) {
        return std::nullopt;
    }
    return std::wstring(text->begin(), text->end());
}

} // namespace brenvik_hub::os::win32
