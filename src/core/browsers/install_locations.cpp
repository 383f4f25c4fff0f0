#include "core/browsers/install_locations.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace brenvik_hub {

namespace {

// ---- Windows ----

constexpr std::string_view program_files = "ProgramFiles";
constexpr std::string_view program_files_x86 = "ProgramFiles(x86)";
constexpr std::string_view local_app_data = "LOCALAPPDATA";

struct WindowsLocations {
    std::string_view id;
    std::array<std::string_view, 3> bases; // empty entries are unused
    std::array<std::string_view, 2> relative_paths;
};

// Edge starts with the 32-bit program folder; Vivaldi and Opera with the per-user folder;
// Firefox installs only into the program folders.
constexpr std::array<WindowsLocations, 6> windows_locations{{
    {"chrome", {program_files, program_files_x86, local_app_data}, {R"(Google\Chrome\Application\chrome.exe)", ""}},
    {"edge", {program_files_x86, program_files, local_app_data}, {R"(Microsoft\Edge\Application\msedge.exe)", ""}},
    {"brave",
     {program_files, program_files_x86, local_app_data},
     {R"(BraveSoftware\Brave-Browser\Application\brave.exe)", ""}},
    {"vivaldi", {local_app_data, program_files, program_files_x86}, {R"(Vivaldi\Application\vivaldi.exe)", ""}},
    {"opera",
     {local_app_data, program_files, program_files_x86},
     {R"(Programs\Opera\opera.exe)", R"(Programs\Opera GX\opera.exe)"}},
    {"firefox", {program_files, program_files_x86, ""}, {R"(Mozilla Firefox\firefox.exe)", ""}},
}};

std::string join_windows(std::string_view base, std::string_view relative)
{
    std::string joined(base);
    if (!joined.ends_with('\\') && !joined.ends_with('/')) {
        joined += '\\';
    }
    joined += relative;
    return joined;
}

// ---- Linux ----

struct LinuxLocations {
    std::string_view id;
    std::array<std::string_view, 3> system_paths; // relative to the root; empty entries unused
    std::string_view flatpak_app;                 // the Flathub application id
    std::string_view snap_command;                // the command in /snap/bin, or empty
    std::array<std::string_view, 2> program_names;
};

// The vendors' own packages first (they put the real program under /opt or /usr/lib), then the
// Flatpak exports (system, then per user), then Snap.
constexpr std::array<LinuxLocations, 7> linux_locations{{
    {"chrome",
     {"opt/google/chrome/chrome", "", ""},
     "com.google.Chrome",
     "",
     {"google-chrome-stable", "google-chrome"}},
    // Debian installs a launcher script in /usr/bin and the program in /usr/lib/chromium; Ubuntu
    // and others name the command chromium-browser.
    {"chromium",
     {"usr/bin/chromium", "usr/lib/chromium/chromium", ""},
     "org.chromium.Chromium",
     "chromium",
     {"chromium", "chromium-browser"}},
    {"edge",
     {"opt/microsoft/msedge/msedge", "", ""},
     "com.microsoft.Edge",
     "",
     {"microsoft-edge-stable", "microsoft-edge"}},
    {"brave", {"opt/brave.com/brave/brave", "", ""}, "com.brave.Browser", "brave", {"brave-browser", "brave"}},
    {"vivaldi",
     {"opt/vivaldi/vivaldi", "", ""},
     "com.vivaldi.Vivaldi",
     "vivaldi.vivaldi-stable",
     {"vivaldi-stable", "vivaldi"}},
    {"opera", {"usr/lib/x86_64-linux-gnu/opera/opera", "", ""}, "com.opera.Opera", "opera", {"opera", ""}},
    {"firefox",
     {"opt/firefox/firefox", "usr/lib/firefox/firefox", "usr/lib/firefox-esr/firefox-esr"},
     "org.mozilla.firefox",
     "firefox",
     {"firefox", "firefox-esr"}},
}};

const LinuxLocations* linux_row(std::string_view id) noexcept
{
    const auto found = std::ranges::find(linux_locations, id, &LinuxLocations::id);
    return found == linux_locations.end() ? nullptr : &*found;
}

// An absolute folder from the environment; unset, empty or relative values give none.
std::optional<std::string> absolute_variable(const os::EnvironmentReader& environment, std::string_view name)
{
    auto value = environment ? environment(name) : std::nullopt;
    if (!value || !value->starts_with('/')) {
        return std::nullopt;
    }
    return value;
}

// The folder and the relative path joined by one slash, as text: the setup page's poll builds
// these every 2.5 s, and a path object splits itself anew at every join.
std::string join_text(std::string folder, std::string_view relative)
{
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    folder += relative;
    return folder;
}

// A candidate, made a path object once.
std::filesystem::path join_linux(std::string folder, std::string_view relative)
{
    return {join_text(std::move(folder), relative)};
}

std::optional<std::string> user_data_home(const os::EnvironmentReader& environment)
{
    if (auto data_home = absolute_variable(environment, "XDG_DATA_HOME")) {
        return data_home;
    }
    if (auto home = absolute_variable(environment, "HOME")) {
        return join_text(std::move(*home), ".local/share");
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> windows_install_candidates(std::string_view id, const os::EnvironmentReader& environment)
{
    std::vector<std::string> candidates;
    const auto row = std::ranges::find(windows_locations, id, &WindowsLocations::id);
    if (row == windows_locations.end() || !environment) {
        return candidates;
    }
    for (const auto variable : row->bases) {
        if (variable.empty()) {
            continue;
        }
        const auto base = environment(variable);
        // An empty value would make the candidate relative to the current folder.
        if (!base || base->empty()) {
            continue;
        }
        for (const auto relative : row->relative_paths) {
            if (!relative.empty()) {
                candidates.push_back(join_windows(*base, relative));
            }
        }
    }
    return candidates;
}

std::vector<std::filesystem::path> linux_install_candidates(std::string_view id,
                                                            const os::EnvironmentReader& environment,
                                                            const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> candidates;
    const LinuxLocations* row = linux_row(id);
    if (row == nullptr) {
        return candidates;
    }
    const std::string base = root.string();
    for (const auto relative : row->system_paths) {
        if (!relative.empty()) {
            candidates.push_back(join_linux(base, relative));
        }
    }
    const std::string flatpak_export = std::string("flatpak/exports/bin/") += row->flatpak_app;
    candidates.push_back(join_linux(base, "var/lib/" + flatpak_export));
    if (auto data_home = user_data_home(environment)) {
        candidates.push_back(join_linux(std::move(*data_home), flatpak_export));
    }
    if (!row->snap_command.empty()) {
        candidates.push_back(join_linux(base, std::string("snap/bin/") += row->snap_command));
    }
    return candidates;
}

std::span<const std::string_view> linux_program_names(std::string_view id) noexcept
{
    const LinuxLocations* row = linux_row(id);
    if (row == nullptr) {
        return {};
    }
    const std::span<const std::string_view> names(row->program_names);
    const auto used = std::ranges::find(names, std::string_view{});
    return names.first(static_cast<std::size_t>(used - names.begin()));
}

} // namespace brenvik_hub
