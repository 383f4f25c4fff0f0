#include "os/file.hpp"

#include "os/win32/handle.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace brenvik_hub::os {

namespace {

HANDLE handle_of(File::Native native)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): File keeps the handle's value as an integer
    return reinterpret_cast<HANDLE>(native);
}

File::Native native_of(HANDLE handle)
{
    return reinterpret_cast<File::Native>(handle);
}

// Readers, writers and deleters may come and go while the hub holds the file open: the
// companion appends to its log while the watcher reads it, and the user may delete it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OsResult<File> open_with(const std::filesystem::path& path, DWORD access, DWORD disposition)
{
    // Not inheritable: children receive only the handles a launch hands them explicitly.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_os_error());
    }
    return File(native_of(handle));
}

} // namespace

bool File::is_open() const noexcept
{
    return m_native != -1 && m_native != 0;
}

void File::close() noexcept
{
    if (is_open()) {
        ::CloseHandle(handle_of(m_native));
    }
    m_native = -1;
}

OsResult<std::uint64_t> File::size() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(m_native), &size)) {
        return std::unexpected(last_os_error());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

OsResult<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) const
{
    // The offset travels with the call, so the handle's own position is never used or moved.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    DWORD got = 0;
    if (!::ReadFile(handle_of(m_native), buffer.data(), wanted, &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        return std::unexpected(last_os_error());
    }
    return static_cast<std::size_t>(got);
}

OsResult<File> open_for_shared_append(const std::filesystem::path& path)
{
    // Append data without write data: the system puts every write at the end of file.
    return open_with(path, FILE_APPEND_DATA, OPEN_ALWAYS);
}

OsResult<File> duplicate(const File& file)
{
    HANDLE copy = nullptr;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, handle_of(file.native()), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return std::unexpected(last_os_error());
    }
    return File(native_of(copy));
}

OsResult<File> open_for_shared_read(const std::filesystem::path& path)
{
    return open_with(path, GENERIC_READ, OPEN_EXISTING);
}

OsResult<void> write_whole_file(const std::filesystem::path& path, std::string_view content)
{
    auto file = open_with(path, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file) {
        return std::unexpected(file.error());
    }
    while (!content.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1U << 20U));
        DWORD written = 0;
        if (!::WriteFile(handle_of(file->native()), content.data(), chunk, &written, nullptr)) {
            return std::unexpected(last_os_error());
        }
        content.remove_prefix(written);
    }
    return {};
}

} // namespace brenvik_hub::os
