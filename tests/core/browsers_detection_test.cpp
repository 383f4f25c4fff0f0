#include "core/browsers/catalogue.hpp"
#include "core/browsers/detection.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brenvik_hub {
namespace {

namespace fs = std::filesystem;

enum class Kind { Program, PlainFile, Folder, LinkToProgram, DanglingLink };

struct Place {
    Kind kind;
    std::string where; // relative to the test's temporary folder
};

struct DetectionCase {
    std::string name;
    std::string id;
    std::vector<Place> places;
    // Values may hold "{T}", replaced by the temporary folder.
    std::map<std::string, std::string, std::less<>> environment;
    std::optional<std::string> expected; // relative to the temporary folder
};

// Cases show by name in test listings.
void PrintTo(const DetectionCase& test, std::ostream* out)
{
    *out << test.name;
}

void make_file(const fs::path& path, fs::perms permissions)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, permissions);
}

void arrange(const fs::path& base, const Place& place)
{
    const fs::path path = base / place.where;
    const auto program = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    switch (place.kind) {
    case Kind::Program:
        make_file(path, program);
        break;
    case Kind::PlainFile:
        make_file(path, fs::perms::owner_read | fs::perms::owner_write);
        break;
    case Kind::Folder:
        fs::create_directories(path);
        break;
    case Kind::LinkToProgram:
        make_file(base / "elsewhere" / path.filename(), program);
        fs::create_directories(path.parent_path());
        fs::create_symlink(base / "elsewhere" / path.filename(), path);
        break;
    case Kind::DanglingLink:
        fs::create_directories(path.parent_path());
        fs::create_symlink(base / "nothing-here", path);
        break;
    }
}

class LinuxDetection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(LinuxDetection, FindsTheFirstRegularFileThenThePath)
{
    const auto& param = GetParam();
    testing::TempDir temp;
    for (const auto& place : param.places) {
        arrange(temp.path(), place);
    }
    std::map<std::string, std::string, std::less<>> environment;
    for (auto [name, value] : param.environment) {
        for (auto at = value.find("{T}"); at != std::string::npos; at = value.find("{T}")) {
            value.replace(at, 3, temp.path().string());
        }
        environment.emplace(name, value);
    }
    const SearchPlaces places{temp.path() / "root", [&](std::string_view name) -> std::optional<std::string> {
                                  const auto found = environment.find(name);
                                  return found == environment.end() ? std::nullopt : std::optional(found->second);
                              }};
    const BrowserEntry* entry = browser_entry(param.id);
    ASSERT_NE(entry, nullptr);

    const auto found = find_browser_executable(*entry, places);
    if (param.expected) {
        // Compared as text: the setup page shows the path as it is reported.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->string(), (temp.path() / *param.expected).string());
    } else {
        EXPECT_EQ(found, std::nullopt);
    }
}

const std::map<std::string, std::string, std::less<>> two_path_folders{{"PATH", "{T}/bin1:{T}/bin2"}};

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxDetection,
    ::testing::Values(
        DetectionCase{"nothing_installed", "chrome", {}, {{"HOME", "{T}/home"}, {"PATH", "{T}/bin1"}}, std::nullopt},
        DetectionCase{"vendor_package",
                      "chrome",
                      {{Kind::Program, "root/opt/google/chrome/chrome"}},
                      {},
                      "root/opt/google/chrome/chrome"},
        DetectionCase{"folder_named_like_the_program_moves_on",
                      "chrome",
                      {{Kind::Folder, "root/opt/google/chrome/chrome"},
                       {Kind::Program, "root/var/lib/flatpak/exports/bin/com.google.Chrome"}},
                      {},
                      "root/var/lib/flatpak/exports/bin/com.google.Chrome"},
        DetectionCase{"link_is_followed_and_reported_as_the_link",
                      "edge",
                      {{Kind::LinkToProgram, "root/opt/microsoft/msedge/msedge"}},
                      {},
                      "root/opt/microsoft/msedge/msedge"},
        DetectionCase{"dangling_link_is_absent",
                      "edge",
                      {{Kind::DanglingLink, "root/opt/microsoft/msedge/msedge"}},
                      {},
                      std::nullopt},
        DetectionCase{
            "first_candidate_wins",
            "firefox",
            {{Kind::Program, "root/usr/lib/firefox-esr/firefox-esr"}, {Kind::Program, "root/opt/firefox/firefox"}},
            {},
            "root/opt/firefox/firefox"},
        DetectionCase{"debian_chromium_launcher_first",
                      "chromium",
                      {{Kind::Program, "root/usr/lib/chromium/chromium"}, {Kind::Program, "root/usr/bin/chromium"}},
                      {},
                      "root/usr/bin/chromium"},
        DetectionCase{"chromium_program_folder_then_flatpak_then_snap",
                      "chromium",
                      {{Kind::Program, "root/snap/bin/chromium"},
                       {Kind::Program, "home/.local/share/flatpak/exports/bin/org.chromium.Chromium"},
                       {Kind::Program, "root/usr/lib/chromium/chromium"}},
                      {{"HOME", "{T}/home"}},
                      "root/usr/lib/chromium/chromium"},
        DetectionCase{"chromium_flatpak_before_snap",
                      "chromium",
                      {{Kind::Program, "root/snap/bin/chromium"},
                       {Kind::Program, "home/.local/share/flatpak/exports/bin/org.chromium.Chromium"}},
                      {{"HOME", "{T}/home"}},
                      "home/.local/share/flatpak/exports/bin/org.chromium.Chromium"},
        DetectionCase{
            "chromium_snap", "chromium", {{Kind::Program, "root/snap/bin/chromium"}}, {}, "root/snap/bin/chromium"},
        DetectionCase{"chromium_browser_on_the_path_after_chromium",
                      "chromium",
                      {{Kind::Program, "bin1/chromium-browser"}, {Kind::Program, "bin2/chromium"}},
                      two_path_folders,
                      "bin2/chromium"},
        DetectionCase{"chromium_browser_on_the_path",
                      "chromium",
                      {{Kind::Program, "bin2/chromium-browser"}},
                      two_path_folders,
                      "bin2/chromium-browser"},
        DetectionCase{"install_folder_before_the_path",
                      "brave",
                      {{Kind::Program, "bin1/brave-browser"}, {Kind::Program, "root/opt/brave.com/brave/brave"}},
                      two_path_folders,
                      "root/opt/brave.com/brave/brave"},
        DetectionCase{"flatpak_per_user_under_home",
                      "vivaldi",
                      {{Kind::Program, "home/.local/share/flatpak/exports/bin/com.vivaldi.Vivaldi"}},
                      {{"HOME", "{T}/home"}},
                      "home/.local/share/flatpak/exports/bin/com.vivaldi.Vivaldi"},
        DetectionCase{"home_unset_gives_no_per_user_folder",
                      "vivaldi",
                      {{Kind::Program, "home/.local/share/flatpak/exports/bin/com.vivaldi.Vivaldi"}},
                      {},
                      std::nullopt},
        DetectionCase{"relative_home_gives_no_per_user_folder",
                      "vivaldi",
                      {{Kind::Program, "home/.local/share/flatpak/exports/bin/com.vivaldi.Vivaldi"}},
                      {{"HOME", "home"}},
                      std::nullopt},
        DetectionCase{"xdg_data_home_before_home",
                      "firefox",
                      {{Kind::Program, "data/flatpak/exports/bin/org.mozilla.firefox"},
                       {Kind::Program, "home/.local/share/flatpak/exports/bin/org.mozilla.firefox"}},
                      {{"HOME", "{T}/home"}, {"XDG_DATA_HOME", "{T}/data"}},
                      "data/flatpak/exports/bin/org.mozilla.firefox"},
        DetectionCase{"snap", "opera", {{Kind::LinkToProgram, "root/snap/bin/opera"}}, {}, "root/snap/bin/opera"},
        DetectionCase{"path_names_in_order_before_path_folders",
                      "chrome",
                      {{Kind::Program, "bin1/google-chrome"}, {Kind::Program, "bin2/google-chrome-stable"}},
                      two_path_folders,
                      "bin2/google-chrome-stable"},
        DetectionCase{"path_folders_in_order",
                      "firefox",
                      {{Kind::Program, "bin1/firefox"}, {Kind::Program, "bin2/firefox"}},
                      two_path_folders,
                      "bin1/firefox"},
        DetectionCase{"path_skips_a_file_it_may_not_run",
                      "firefox",
                      {{Kind::PlainFile, "bin1/firefox"}, {Kind::Program, "bin2/firefox"}},
                      two_path_folders,
                      "bin2/firefox"},
        DetectionCase{"path_skips_a_folder",
                      "edge",
                      {{Kind::Folder, "bin1/microsoft-edge-stable"}, {Kind::Program, "bin2/microsoft-edge"}},
                      two_path_folders,
                      "bin2/microsoft-edge"},
        DetectionCase{"path_ignores_empty_and_relative_entries",
                      "firefox",
                      {{Kind::Program, "bin2/firefox-esr"}},
                      {{"PATH", ":bin1::{T}/bin2:"}},
                      "bin2/firefox-esr"},
        DetectionCase{"path_folder_named_twice_keeps_its_first_place",
                      "firefox",
                      {{Kind::Program, "bin1/firefox"}, {Kind::Program, "bin2/firefox"}},
                      {{"PATH", "{T}/bin2:{T}/bin1:{T}/bin2"}},
                      "bin2/firefox"},
        DetectionCase{"folders_ending_in_a_slash_join_with_one",
                      "vivaldi",
                      {{Kind::Program, "home/.local/share/flatpak/exports/bin/com.vivaldi.Vivaldi"}},
                      {{"HOME", "{T}/home/"}},
                      "home/.local/share/flatpak/exports/bin/com.vivaldi.Vivaldi"},
        DetectionCase{"path_folder_ending_in_a_slash",
                      "firefox",
                      {{Kind::Program, "bin1/firefox"}},
                      {{"PATH", "{T}/bin1/"}},
                      "bin1/firefox"},
        DetectionCase{"path_unset", "firefox", {{Kind::Program, "bin1/firefox"}}, {}, std::nullopt},
        DetectionCase{"opera_on_the_path", "opera", {{Kind::Program, "bin2/opera"}}, two_path_folders, "bin2/opera"}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace brenvik_hub
