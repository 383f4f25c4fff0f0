#include "os/process_tree_posix.hpp"

#include "os/posix_fd.hpp"

#include <array>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace brenvik_hub::os::posix {

namespace {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

std::optional<ProcessEntry> read_process_entry(pid_t pid)
{
    std::array<char, 64> path{"/proc/"};
    const auto written = std::to_chars(path.data() + 6, path.data() + path.size() - 8, pid);
    std::memcpy(written.ptr, "/stat", 6);
    Fd file(::open(path.data(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size() - 1);
    if (got <= 0) {
        return std::nullopt;
    }
    // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    const std::string_view text(buffer.data(), static_cast<std::size_t>(got));
    const auto close = text.rfind(')');
    if (close == std::string_view::npos || close + 4 >= text.size()) {
        return std::nullopt;
    }
    const char* cursor = text.data() + close + 4; // past ") S "
    const char* const end = text.data() + text.size();
    ProcessEntry entry{pid, 0, 0};
    auto parsed = std::from_chars(cursor, end, entry.parent);
    if (parsed.ec != std::errc() || parsed.ptr == end) {
        return std::nullopt;
    }
    parsed = std::from_chars(parsed.ptr + 1, end, entry.group);
    if (parsed.ec != std::errc()) {
        return std::nullopt;
    }
    return entry;
}

std::vector<ProcessEntry> list_processes()
{
    std::vector<ProcessEntry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        pid_t pid = 0;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size()) {
            continue;
        }
        if (auto entry = read_process_entry(pid)) {
            entries.push_back(*entry);
        }
    }
    return entries;
}

// The process group of root plus every process descended from root or from a group member,
// whether or not it left the group (setsid, setpgid).
std::set<pid_t> tree_members(pid_t root, const std::vector<ProcessEntry>& processes)
{
    std::set<pid_t> members{root};
    for (const auto& entry : processes) {
        if (entry.group == root) {
            members.insert(entry.pid);
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : processes) {
            if (members.contains(entry.parent) && members.insert(entry.pid).second) {
                grew = true;
            }
        }
    }
    return members;
}

} // namespace

void kill_process_tree(pid_t root)
{
    // Stopped processes cannot fork or reap, so the tree holds still while it is collected and
    // no process id in it can be recycled before the kill.
    Fd root_handle(open_pidfd(root));
    if (root_handle.valid()) {
        (void)send_signal(root_handle.get(), SIGSTOP);
    }
    std::map<pid_t, Fd> victims;
    for (int round = 0; round < 64; ++round) {
        const auto members = tree_members(root, list_processes());
        bool found = false;
        for (const pid_t pid : members) {
            if (pid == root || victims.contains(pid)) {
                continue;
            }
            Fd handle(open_pidfd(pid));
            if (!handle.valid()) {
                continue;
            }
            // The id may have been recycled between the listing and the open: check again
            // through the handle's process.
            const auto entry = read_process_entry(pid);
            if (!entry || (entry->group != root && entry->parent != root && !victims.contains(entry->parent))) {
                continue;
            }
            (void)send_signal(handle.get(), SIGSTOP);
            victims.emplace(pid, std::move(handle));
            found = true;
        }
        if (!found) {
            break;
        }
    }
    // The group id cannot be reused while its leader is unreaped.
    (void)::kill(-root, SIGKILL);
    for (const auto& [pid, handle] : victims) {
        (void)send_signal(handle.get(), SIGKILL);
    }
}

std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : list_processes()) {
        if (entry.parent == parent) {
            children.push_back(entry.pid);
        }
    }
    return children;
}

} // namespace brenvik_hub::os::posix
