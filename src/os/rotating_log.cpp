#include "os/rotating_log.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace brenvik_hub::os {

RotatingLog::RotatingLog(std::filesystem::path path, std::uint64_t max_bytes)
    : m_path(std::move(path)), m_max_bytes(max_bytes)
{
}

std::filesystem::path RotatingLog::rotated_path() const
{
    auto rotated = m_path;
    rotated += ".1";
    return rotated;
}

void RotatingLog::append(std::string_view line) noexcept
{
    try {
        std::scoped_lock lock(m_mutex);
        append_locked(line);
    } catch (...) { // NOLINT(bugprone-empty-catch): a log line is never worth a failure
    }
}

void RotatingLog::append_locked(std::string_view line)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(m_path, error);
    if (!error && size > 0 && size + line.size() + 1 > m_max_bytes) {
        // Windows renames onto an existing file only with a flag the library may not pass.
        std::filesystem::remove(rotated_path(), error);
        std::filesystem::rename(m_path, rotated_path(), error);
    }
    std::ofstream file(m_path, std::ios::binary | std::ios::app);
    if (!file) {
        return;
    }
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
    file.put('\n');
}

std::string utc_timestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss clock(seconds - day);
    std::array<char, 32> text{};
    const int length = std::snprintf(
        text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return std::string(text.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

} // namespace brenvik_hub::os
