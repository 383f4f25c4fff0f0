#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brenvik_hub {

// One supported browser. Every field is fixed text.
struct BrowserEntry {
    std::string_view id;             // how the pages name it in commands
    std::string_view name;           // display name, also used in messages
    std::string_view family;         // "chromium" or "firefox"; only reported to the page
    std::string_view executable;     // the Windows program file; names its App Paths key
    std::string_view extensions_url; // the browser's page for managing or loading extensions
};

// The six browsers in the order the setup page lists them.
inline constexpr std::array<BrowserEntry, 6> browser_catalogue{{
    {"chrome", "Google Chrome", "chromium", "chrome.exe", "chrome://extensions/"},
    {"edge", "Microsoft Edge", "chromium", "msedge.exe", "edge://extensions/"},
    {"brave", "Brave", "chromium", "brave.exe", "brave://extensions/"},
    {"vivaldi", "Vivaldi", "chromium", "vivaldi.exe", "vivaldi://extensions/"},
    {"opera", "Opera", "chromium", "opera.exe", "opera://extensions/"},
    {"firefox", "Firefox", "firefox", "firefox.exe", "about:debugging#/runtime/this-firefox"},
}};

// The row whose id equals id exactly (case-sensitive, whole text), or none.
[[nodiscard]] const BrowserEntry* browser_entry(std::string_view id) noexcept;

// The add-on store listing of the browsers whose store carries the extension ("edge",
// "firefox"); none for every other id. The URL is empty when its build-time host (or the Edge
// extension identifier) was configured empty.
[[nodiscard]] std::optional<std::string_view> store_listing_url(std::string_view id) noexcept;

} // namespace brenvik_hub
