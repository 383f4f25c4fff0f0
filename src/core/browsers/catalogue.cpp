#include "core/browsers/catalogue.hpp"

#include <algorithm>

#ifndef BRENVIK_EDGE_STORE_HOST
#define BRENVIK_EDGE_STORE_HOST ""
#endif
#ifndef BRENVIK_EDGE_EXTENSION_ID
#define BRENVIK_EDGE_EXTENSION_ID ""
#endif
#ifndef BRENVIK_FIREFOX_STORE_HOST
#define BRENVIK_FIREFOX_STORE_HOST ""
#endif

namespace brenvik_hub {

namespace {

struct StoreListing {
    std::string_view id;
    std::string_view url;
};

constexpr bool is_empty(const char* text)
{
    return text[0] == '\0';
}

// A listing needs every configured part; without one the URL is empty, which counts as no
// listing for storeReady.
constexpr std::string_view edge_listing = is_empty(BRENVIK_EDGE_STORE_HOST) || is_empty(BRENVIK_EDGE_EXTENSION_ID)
                                              ? ""
                                              : "https://" BRENVIK_EDGE_STORE_HOST
                                                "/addons/detail/corvane/" BRENVIK_EDGE_EXTENSION_ID;
constexpr std::string_view firefox_listing =
    is_empty(BRENVIK_FIREFOX_STORE_HOST) ? "" : "https://" BRENVIK_FIREFOX_STORE_HOST "/en-US/firefox/addon/corvane/";

constexpr std::array<StoreListing, 2> store_listings{{
    {"edge", edge_listing},
    {"firefox", firefox_listing},
}};

} // namespace

std::span<const BrowserEntry> browser_catalogue(os::InstallLayout layout) noexcept
{
    if (layout == os::InstallLayout::Windows) {
        return windows_catalogue;
    }
    return linux_catalogue;
}

const BrowserEntry* browser_entry(std::string_view id, os::InstallLayout layout) noexcept
{
    const auto catalogue = browser_catalogue(layout);
    const auto found = std::ranges::find(catalogue, id, &BrowserEntry::id);
    return found == catalogue.end() ? nullptr : &*found;
}

std::optional<std::string_view> store_listing_url(std::string_view id) noexcept
{
    const auto found = std::ranges::find(store_listings, id, &StoreListing::id);
    if (found == store_listings.end()) {
        return std::nullopt;
    }
    return found->url;
}

} // namespace brenvik_hub
