#include "core/browsers/catalogue.hpp"
#include "core/browsers/detection.hpp"
#include "core/browsers/install_locations.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <map>
#include <span>
#include <string>
#include <vector>

namespace brenvik_hub {
namespace {

std::vector<std::string_view> ids_of(std::span<const BrowserEntry> catalogue)
{
    std::vector<std::string_view> ids;
    for (const auto& entry : catalogue) {
        ids.push_back(entry.id);
    }
    return ids;
}

TEST(BrowserCatalogue, EachPlatformListsItsOwnBrowsersInOrder)
{
    // Windows keeps the six; Linux adds the distributions' own Chromium after Chrome.
    EXPECT_EQ(ids_of(browser_catalogue(os::InstallLayout::Windows)),
              (std::vector<std::string_view>{"chrome", "edge", "brave", "vivaldi", "opera", "firefox"}));
    EXPECT_EQ(ids_of(browser_catalogue(os::InstallLayout::Linux)),
              (std::vector<std::string_view>{"chrome", "chromium", "edge", "brave", "vivaldi", "opera", "firefox"}));
    EXPECT_EQ(ids_of(browser_catalogue()), ids_of(browser_catalogue(os::install_layout())));

    const BrowserEntry* chromium = browser_entry("chromium", os::InstallLayout::Linux);
    ASSERT_NE(chromium, nullptr);
    EXPECT_EQ(chromium->name, "Chromium");
    EXPECT_EQ(chromium->family, "chromium");
    EXPECT_EQ(chromium->extensions_url, "chrome://extensions/");
    EXPECT_FALSE(store_listing_url("chromium").has_value());
    EXPECT_EQ(browser_entry("chromium", os::InstallLayout::Windows), nullptr);
}

TEST(BrowserCatalogue, OnlyExactIdsMatchARow)
{
    for (const auto layout : {os::InstallLayout::Windows, os::InstallLayout::Linux}) {
        for (const auto& entry : browser_catalogue(layout)) {
            const BrowserEntry* found = browser_entry(entry.id, layout);
            ASSERT_NE(found, nullptr) << entry.id;
            EXPECT_EQ(found->id, entry.id);
        }
        for (const std::string_view id :
             {"Chrome", "chrome ", " chrome", "CHROME", "", "Chromium", "chromium-browser", "edge\n", "fire"}) {
            EXPECT_EQ(browser_entry(id, layout), nullptr) << '"' << id << '"';
        }
    }
}

TEST(BrowserCatalogue, StoreListingsExistOnlyForEdgeAndFirefox)
{
    for (const std::string_view id : {"chrome", "chromium", "brave", "vivaldi", "opera", "Edge", "firefox ", ""}) {
        EXPECT_FALSE(store_listing_url(id).has_value()) << id;
    }
    // The hosts and the identifier are build settings; the paths are fixed.
    const auto edge = store_listing_url("edge");
    ASSERT_TRUE(edge.has_value());
    EXPECT_TRUE(edge->starts_with("https://"));
    const auto edge_path = edge->find("/addons/detail/corvane/");
    ASSERT_NE(edge_path, std::string_view::npos);
    EXPECT_GT(edge->size(), edge_path + std::string_view("/addons/detail/corvane/").size()) << "no extension id";
    EXPECT_EQ(edge->substr(8, edge_path - 8).find('/'), std::string_view::npos) << "host holds a path";

    const auto firefox = store_listing_url("firefox");
    ASSERT_TRUE(firefox.has_value());
    EXPECT_TRUE(firefox->starts_with("https://"));
    EXPECT_TRUE(firefox->ends_with("/en-US/firefox/addon/corvane/"));
    EXPECT_GT(firefox->size(), std::string_view("https:///en-US/firefox/addon/corvane/").size()) << "empty host";
}

TEST(BrowserCatalogue, BrowserInfoMembersInOrderAndStoreReadyIndependentOfInstall)
{
    // Nothing is installed under an empty root with no environment.
    SearchPlaces nowhere{"/nonexistent-root-for-tests", [](std::string_view) { return std::optional<std::string>(); }};
    std::vector<std::string> ids;
    for (const auto& entry : browser_catalogue()) {
        const Json json = to_json(browser_info(entry, nowhere));
        std::vector<std::string> keys;
        for (const auto& item : json.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "family", "installed", "path", "extensionsUrl",
                                                  "storeReady"}));
        EXPECT_EQ(json["installed"], false);
        EXPECT_TRUE(json["path"].is_null());
        EXPECT_EQ(json["extensionsUrl"], entry.extensions_url);
        EXPECT_EQ(json["storeReady"], entry.id == "edge" || entry.id == "firefox") << entry.id;
        ids.push_back(json["id"]);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"chrome", "chromium", "edge", "brave", "vivaldi", "opera", "firefox"}));
}

// ---- The Windows install-folder table, as joined text ----

struct WindowsCase {
    // Becomes part of the test's name, which GoogleTest limits to letters, digits and underscores
    // and wants unique.
    std::string name;
    std::string id;
    // std::less<> lets find take a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> environment;
    std::vector<std::string> expected;
};

// Cases show by name in test listings.
void PrintTo(const WindowsCase& test, std::ostream* out)
{
    *out << test.name;
}

// The letter outside ASCII in the user's folder has to arrive unchanged in the joined paths.
const std::map<std::string, std::string, std::less<>> all_three{
    {"ProgramFiles", R"(C:\Program Files)"},
    {"ProgramFiles(x86)", R"(C:\Program Files (x86))"},
    {"LOCALAPPDATA", R"(C:\Users\Åsa\AppData\Local)"},
};

class WindowsCandidates : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsCandidates, AreJoinedInTheRowsOwnOrder)
{
    const auto& param = GetParam();
    // An absent variable gives no value, an empty one gives empty text. The rows nothing_set and
    // empty_value_is_no_folder cover the two cases, and neither may yield a path for that
    // variable.
    const os::EnvironmentReader environment = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = param.environment.find(name);
        return found == param.environment.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(windows_install_candidates(param.id, environment), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCandidates,
    ::testing::Values(
        WindowsCase{"chrome",
                    "chrome",
                    all_three,
                    {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
                     R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
                     R"(C:\Users\Åsa\AppData\Local\Google\Chrome\Application\chrome.exe)"}},
        WindowsCase{"edge_starts_with_the_32_bit_folder",
                    "edge",
                    all_three,
                    {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
                     R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
                     R"(C:\Users\Åsa\AppData\Local\Microsoft\Edge\Application\msedge.exe)"}},
        WindowsCase{"edge_without_the_32_bit_folder",
                    "edge",
                    {{"ProgramFiles", R"(C:\Program Files)"}, {"LOCALAPPDATA", R"(C:\L)"}},
                    {R"(C:\Program Files\Microsoft\Edge\Application\msedge.exe)",
                     R"(C:\L\Microsoft\Edge\Application\msedge.exe)"}},
        WindowsCase{"brave",
                    "brave",
                    all_three,
                    {R"(C:\Program Files\BraveSoftware\Brave-Browser\Application\brave.exe)",
                     R"(C:\Program Files (x86)\BraveSoftware\Brave-Browser\Application\brave.exe)",
                     R"(C:\Users\Åsa\AppData\Local\BraveSoftware\Brave-Browser\Application\brave.exe)"}},
        WindowsCase{"vivaldi_starts_per_user",
                    "vivaldi",
                    all_three,
                    {R"(C:\Users\Åsa\AppData\Local\Vivaldi\Application\vivaldi.exe)",
                     R"(C:\Program Files\Vivaldi\Application\vivaldi.exe)",
                     R"(C:\Program Files (x86)\Vivaldi\Application\vivaldi.exe)"}},
        WindowsCase{"opera_before_opera_gx_in_each_folder",
                    "opera",
                    all_three,
                    {R"(C:\Users\Åsa\AppData\Local\Programs\Opera\opera.exe)",
                     R"(C:\Users\Åsa\AppData\Local\Programs\Opera GX\opera.exe)",
                     R"(C:\Program Files\Programs\Opera\opera.exe)", R"(C:\Program Files\Programs\Opera GX\opera.exe)",
                     R"(C:\Program Files (x86)\Programs\Opera\opera.exe)",
                     R"(C:\Program Files (x86)\Programs\Opera GX\opera.exe)"}},
        WindowsCase{"firefox_never_per_user",
                    "firefox",
                    all_three,
                    {R"(C:\Program Files\Mozilla Firefox\firefox.exe)",
                     R"(C:\Program Files (x86)\Mozilla Firefox\firefox.exe)"}},
        WindowsCase{"firefox_per_user_only_has_no_candidate", "firefox", {{"LOCALAPPDATA", R"(C:\L)"}}, {}},
        WindowsCase{"nothing_set", "chrome", {}, {}},
        WindowsCase{"empty_value_is_no_folder",
                    "chrome",
                    {{"ProgramFiles", ""}, {"LOCALAPPDATA", R"(C:\L)"}},
                    {R"(C:\L\Google\Chrome\Application\chrome.exe)"}},
        WindowsCase{"one_separator_after_a_trailing_backslash",
                    "firefox",
                    {{"ProgramFiles", R"(D:\Apps\)"}},
                    {R"(D:\Apps\Mozilla Firefox\firefox.exe)"}},
        WindowsCase{"id_outside_the_catalogue", "Chrome", all_three, {}}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace brenvik_hub
