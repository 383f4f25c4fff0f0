#include "os/file_changes.hpp"

#include "os/posix_fd.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace brenvik_hub::os {

namespace {

// Anything that can change what a reader of the file finds. IN_MODIFY covers writes and
// truncation; the rest a replaced, removed or renamed file, and the folder itself going away.
constexpr std::uint32_t file_events = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t folder_events = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

} // namespace

struct FileChanges::Watch {
    posix::Fd notify;
    std::string name;
    bool changed = false;
    bool alive = true;

    // Reads every queued event without blocking and notes whether one concerns the file.
    void drain()
    {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = ::read(notify.get(), buffer.data(), buffer.size());
            if (got <= 0) {
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                return; // EAGAIN: nothing more queued
            }
            for (ssize_t at = 0; at < got;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                const char* event_name = buffer.data() + at + sizeof event;
                if ((event.mask & (folder_events | IN_Q_OVERFLOW)) != 0) {
                    changed = true;
                    alive = alive && (event.mask & folder_events) == 0;
                } else if (event.len > 0 && name == event_name) {
                    changed = true;
                }
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
    }
};

FileChanges::FileChanges(const std::filesystem::path& file)
{
    posix::Fd notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!notify.valid()) {
        return; // out of instances: the caller polls
    }
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    if (::inotify_add_watch(notify.get(), folder.c_str(), file_events | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        return;
    }
    m_watch = std::make_unique<Watch>(Watch{std::move(notify), file.filename().string()});
}

FileChanges::FileChanges() = default;
FileChanges::FileChanges(FileChanges&&) noexcept = default;
FileChanges& FileChanges::operator=(FileChanges&&) noexcept = default;
FileChanges::~FileChanges() = default;

bool FileChanges::watching() const noexcept
{
    return m_watch && m_watch->alive;
}

void FileChanges::forget()
{
    if (m_watch) {
        m_watch->drain();
        m_watch->changed = false;
    }
}

void FileChanges::wait(const std::stop_token& stop)
{
    if (!watching()) {
        return;
    }
    // A stop request writes to this descriptor, which ends the poll below.
    const posix::Fd stopped(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopped.valid()) {
        return;
    }
    const std::stop_callback on_stop(stop, [&stopped] { (void)::eventfd_write(stopped.get(), 1); });
    for (;;) {
        m_watch->drain();
        if (m_watch->changed || !m_watch->alive || stop.stop_requested()) {
            return;
        }
        std::array<pollfd, 2> ready{pollfd{m_watch->notify.get(), POLLIN, 0}, pollfd{stopped.get(), POLLIN, 0}};
        if (::poll(ready.data(), ready.size(), -1) < 0 && errno != EINTR) {
            return; // cannot wait: report a possible change, so the caller polls
        }
    }
}

} // namespace brenvik_hub::os
