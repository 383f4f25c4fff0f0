#pragma once

#include "os/rotating_log.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub {

// The hub's own log beside companion.log: one line per event, "<UTC time> <event>".
inline constexpr std::string_view hub_log_name = "hub.log";
// Two files of this size at most (hub.log and hub.log.1).
inline constexpr std::uint64_t hub_log_max_bytes = std::uint64_t{256} * 1024;

// The user's profile folder as the log writes it ("~" or "%USERPROFILE%"), so that a log handed
// to someone else does not name the account's folder.
[[nodiscard]] std::string shorten_profile(std::string_view text, std::string_view profile);

// Writes the hub's events. Lines before open() are dropped; a line that cannot be written is
// lost, and nothing else fails or waits because of it. Safe from any thread.
class HubLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    HubLog();
    explicit HubLog(Clock clock);

    // Starts writing <folder>/hub.log; a later call changes nothing.
    void open(const std::filesystem::path& folder);
    [[nodiscard]] bool is_open() const;
    // Where the current file is, once open.
    [[nodiscard]] std::optional<std::filesystem::path> path() const;
    void write(std::string_view event) noexcept;

private:
    Clock m_clock;
    std::string m_profile;
    mutable std::mutex m_mutex; // guards m_file's creation only; RotatingLog locks its writes
    std::unique_ptr<os::RotatingLog> m_file;
};

} // namespace brenvik_hub
