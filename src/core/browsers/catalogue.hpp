#pragma once

#include "os/program_registry.hpp"

#include <array>
#include <optional>
#include <span>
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

namespace browsers {
inline constexpr BrowserEntry chrome{"chrome", "Google Chrome", "chromium", "chrome.exe", "chrome://extensions/"};
// The distributions' own build (Debian's `chromium`); it loads unpacked extensions as Chrome does.
// Only the Linux catalogue lists it, so it names no Windows program.
inline constexpr BrowserEntry chromium{"chromium", "Chromium", "chromium", "", "chrome://extensions/"};
inline constexpr BrowserEntry edge{"edge", "Microsoft Edge", "chromium", "msedge.exe", "edge://extensions/"};
inline constexpr BrowserEntry brave{"brave", "Brave", "chromium", "brave.exe", "brave://extensions/"};
inline constexpr BrowserEntry vivaldi{"vivaldi", "Vivaldi", "chromium", "vivaldi.exe", "vivaldi://extensions/"};
inline constexpr BrowserEntry opera{"opera", "Opera", "chromium", "opera.exe", "opera://extensions/"};
inline constexpr BrowserEntry firefox{"firefox", "Firefox", "firefox", "firefox.exe",
                                      "about:debugging#/runtime/this-firefox"};
} // namespace browsers

// The browsers of each platform in the order the setup page lists them.
inline constexpr std::array<BrowserEntry, 6> windows_catalogue{
    {browsers::chrome, browsers::edge, browsers::brave, browsers::vivaldi, browsers::opera, browsers::firefox}};
inline constexpr std::array<BrowserEntry, 7> linux_catalogue{{browsers::chrome, browsers::chromium, browsers::edge,
                                                              browsers::brave, browsers::vivaldi, browsers::opera,
                                                              browsers::firefox}};

// The catalogue of a platform; by default the one the hub runs on.
[[nodiscard]] std::span<const BrowserEntry> browser_catalogue(os::InstallLayout layout = os::install_layout()) noexcept;

// The row of the platform's catalogue whose id equals id exactly (case-sensitive, whole text),
// or none.
[[nodiscard]] const BrowserEntry* browser_entry(std::string_view id,
                                                os::InstallLayout layout = os::install_layout()) noexcept;

// The add-on store listing of the browsers whose store carries the extension ("edge",
// "firefox"); none for every other id. The URL is empty when its build-time host (or the Edge
// extension identifier) was configured empty.
[[nodiscard]] std::optional<std::string_view> store_listing_url(std::string_view id) noexcept;

} // namespace brenvik_hub
