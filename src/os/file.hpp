#pragma once

#include "os/os_error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

namespace brenvik_hub::os {

// An owned file handle (a descriptor on POSIX, a HANDLE on Windows). Move-only.
class File {
public:
    // A descriptor on POSIX, a HANDLE's value on Windows; -1 when closed.
    using Native = std::intptr_t;

    File() = default;
    explicit File(Native native) noexcept : m_native(native) {}
    File(File&& other) noexcept : m_native(std::exchange(other.m_native, -1)) {}
    File& operator=(File&& other) noexcept
    {
        if (this != &other) {
            close();
            m_native = std::exchange(other.m_native, -1);
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    [[nodiscard]] bool is_open() const noexcept;
    [[nodiscard]] Native native() const noexcept { return m_native; }

    // Current size in bytes, read through the handle.
    [[nodiscard]] OsResult<std::uint64_t> size() const;
    // Reads up to buffer.size() bytes at offset; 0 means end of file.
    [[nodiscard]] OsResult<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) const;

private:
    void close() noexcept;
    Native m_native = -1;
};

// Opens for appending: created when missing, never truncated, every write lands at the end of
// file; others may read, write and delete it meanwhile. Not inherited by children by default.
[[nodiscard]] OsResult<File> open_for_shared_append(const std::filesystem::path& path);

// A second, independent handle to the same open file with the same access.
[[nodiscard]] OsResult<File> duplicate(const File& file);

// Opens for reading while others may read, write and delete the file.
[[nodiscard]] OsResult<File> open_for_shared_read(const std::filesystem::path& path);

// Creates or truncates path and writes content; used for the small marker files.
[[nodiscard]] OsResult<void> write_whole_file(const std::filesystem::path& path, std::string_view content);

} // namespace brenvik_hub::os
