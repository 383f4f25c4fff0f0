#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace brenvik_hub::os {

// A small text log that rotates: when a line would take the file past its limit, the file
// becomes "<name>.1" (replacing the older one) and a fresh file starts, so at most two files of
// about max_bytes each exist. Every append opens, writes and closes: a folder that turns
// read-only, a full disk or a file removed meanwhile costs the lines written then, nothing else.
class RotatingLog {
public:
    RotatingLog(std::filesystem::path path, std::uint64_t max_bytes);

    // Appends text and a line feed. Never throws and never reports: a failed write is dropped.
    void append(std::string_view line) noexcept;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }
    // The older file beside it.
    [[nodiscard]] std::filesystem::path rotated_path() const;

private:
    void append_locked(std::string_view line);

    std::filesystem::path m_path;
    std::uint64_t m_max_bytes;
    std::mutex m_mutex;
};

// "2027-01-04T07:12:26Z": the time in UTC to the second.
[[nodiscard]] std::string utc_timestamp(std::chrono::system_clock::time_point time);

} // namespace brenvik_hub::os
