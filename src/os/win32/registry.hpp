#pragma once

#include "os/os_error.hpp"

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvik_hub::os::win32 {

// An owned registry key opened by this process (never a predefined root).
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) noexcept : m_key(key) {}
    RegistryKey(RegistryKey&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}
    RegistryKey& operator=(RegistryKey&& other) noexcept
    {
        if (this != &other) {
            close();
            m_key = std::exchange(other.m_key, nullptr);
        }
        return *this;
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() { close(); }

    [[nodiscard]] HKEY get() const noexcept { return m_key; }

private:
    void close() noexcept;
    HKEY m_key = nullptr;
};

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<std::byte> data;
};

// Registry calls report their error as the return value; OsError keeps it as the code.
[[nodiscard]] OsResult<RegistryKey> open_key(HKEY parent, std::wstring_view path, REGSAM access);
// Opens the key, creating it and its missing parents.
[[nodiscard]] OsResult<RegistryKey> create_key(HKEY parent, std::wstring_view path, REGSAM access);

// The named value (empty name: the default value); no value when it does not exist. The buffer
// grows for as long as the registry reports more data.
[[nodiscard]] OsResult<std::optional<RegistryValue>> read_value(HKEY key, std::wstring_view name);

[[nodiscard]] OsResult<void> write_value(HKEY key, std::wstring_view name, DWORD type, const void* data,
                                         std::size_t size);
[[nodiscard]] OsResult<void> write_string(HKEY key, std::wstring_view name, std::wstring_view text);

// Deletes a value; a missing value counts as success.
[[nodiscard]] OsResult<void> delete_value(HKEY key, std::wstring_view name);

// The text of a string-typed value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ), no value for any other
// type. Trailing NULs are removed, an expandable string stays unexpanded, the separators of a
// multi-string become line feeds, and unpaired surrogates become U+FFFD.
[[nodiscard]] std::optional<std::wstring> value_text(const RegistryValue& value);

} // namespace brenvik_hub::os::win32
