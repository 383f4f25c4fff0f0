/*
 * Implements the hub's files over raw POSIX descriptors: File carries the descriptor as an
 * integer, and fd_of narrows it back for each system call. Paths are opened through open_with,
 * which sets close-on-exec, and a failed call comes back as its errno. Reads carry their own
 * offset, so they neither depend on nor move the file position.
 */
#include "os/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brenvik_hub::os {

namespace {

int fd_of(File::Native native)
{
    return static_cast<int>(native);
}

OsResult<File> open_with(const std::filesystem::path& path, int flags)
{
    // Regular file permissions, narrowed by the user's umask.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    return File(fd);
}

} // namespace

bool File::is_open() const noexcept
{
    return m_native >= 0;
}

// A second call does nothing, since the first leaves the descriptor at -1.
void File::close() noexcept
{
    if (m_native >= 0) {
        // The descriptor is gone whatever close reports; retrying could close a reused number.
        (void)::close(fd_of(m_native));
        m_native = -1;
    }
}

OsResult<std::uint64_t> File::size() const
{
    struct stat info {};
    if (::fstat(fd_of(m_native), &info) != 0) {
        return std::unexpected(last_os_error());
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// May return fewer bytes than the buffer holds, and 0 at or past the end of the file; only an
// interrupted call is retried.
OsResult<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) const
{
    for (;;) {
        const ssize_t got = ::pread(fd_of(m_native), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

OsResult<File> open_for_shared_append(const std::filesystem::path& path)
{
    return open_with(path, O_WRONLY | O_APPEND | O_CREAT);
}

// The copy shares the original's open file description, so append mode carries over, but each
// descriptor is closed separately.
OsResult<File> duplicate(const File& file)
{
    const int fd = ::fcntl(fd_of(file.native()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return std::unexpected(last_os_error());
    }
    return File(fd);
}

OsResult<File> open_for_shared_read(const std::filesystem::path& path)
{
    return open_with(path, O_RDONLY);
}

OsResult<void> write_whole_file(const std::filesystem::path& path, std::string_view content)
{
    auto file = open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file) {
        return std::unexpected(file.error());
    }
    while (!content.empty()) {
        const ssize_t written = ::write(fd_of(file->native()), content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        // A write may take only part of the text: with 10 bytes left and 4 written, the next pass
        // sends the remaining 6.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace brenvik_hub::os
