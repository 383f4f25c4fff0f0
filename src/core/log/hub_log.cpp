#include "core/log/hub_log.hpp"

#include "os/environment.hpp"

namespace brenvik_hub {

namespace {

#ifdef _WIN32
constexpr std::string_view profile_variable = "USERPROFILE";
constexpr std::string_view profile_mark = "%USERPROFILE%";
#else
constexpr std::string_view profile_variable = "HOME";
constexpr std::string_view profile_mark = "~";
#endif

} // namespace

std::string shorten_profile(std::string_view text, std::string_view profile)
{
    while (profile.size() > 1 && (profile.back() == '/' || profile.back() == '\\')) {
        profile.remove_suffix(1);
    }
    // "/" or an empty profile would turn every path into a mark.
    if (profile.size() <= 1) {
        return std::string(text);
    }
    std::string out;
    std::size_t from = 0;
    for (auto found = text.find(profile); found != std::string_view::npos; found = text.find(profile, from)) {
        const std::size_t end = found + profile.size();
        // Only the whole folder: "/home/ann" is not the start of "/home/anna".
        const bool whole = end == text.size() || text[end] == '/' || text[end] == '\\' || text[end] == ' ' ||
                           text[end] == '"' || text[end] == ',' || text[end] == ':';
        out.append(text.substr(from, found - from));
        out.append(whole ? profile_mark : profile);
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

HubLog::HubLog() : HubLog([] { return std::chrono::system_clock::now(); })
{
}

HubLog::HubLog(Clock clock)
    : m_clock(std::move(clock)), m_profile(os::environment_variable(profile_variable).value_or(std::string()))
{
}

void HubLog::open(const std::filesystem::path& folder)
{
    std::scoped_lock lock(m_mutex);
    if (!m_file) {
        m_file = std::make_unique<os::RotatingLog>(folder / hub_log_name, hub_log_max_bytes);
    }
}

bool HubLog::is_open() const
{
    std::scoped_lock lock(m_mutex);
    return m_file != nullptr;
}

std::optional<std::filesystem::path> HubLog::path() const
{
    std::scoped_lock lock(m_mutex);
    if (!m_file) {
        return std::nullopt;
    }
    return m_file->path();
}

void HubLog::write(std::string_view event) noexcept
{
    try {
        os::RotatingLog* file = nullptr;
        {
            std::scoped_lock lock(m_mutex);
            file = m_file.get();
        }
        if (file == nullptr) {
            return;
        }
        std::string line = os::utc_timestamp(m_clock()) + " " + shorten_profile(event, m_profile);
        // One event is one line, whatever a message holds.
        for (char& character : line) {
            if (character == '\n' || character == '\r') {
                character = ' ';
            }
        }
        file->append(line);
    } catch (...) { // NOLINT(bugprone-empty-catch): a log line is never worth a failure
    }
}

} // namespace brenvik_hub
