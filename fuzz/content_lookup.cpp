// The built-in content table looked up by any key, and by any address of the pages' origins as
// both shells turn it into a key.

#include "check.hpp"
#include "content/builtin_content.hpp"
#include "content/content_table.hpp"
#include "shell/common/page_content.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace {

using brenvik_hub::fuzz::require;

// The pages' origins of the Linux and the Windows shell.
constexpr std::array<std::string_view, 2> origins{"corvane://app", "https://corvane.localhost"};

// Searches the table itself for the key and holds the result of load against it, for keys that
// exist and keys that do not.
void check_lookup(std::string_view key)
{
    const auto table = brenvik_hub::content::entries();
    const auto entry = std::ranges::find(table, key, &brenvik_hub::content::TableEntry::key);
    const auto asset = brenvik_hub::content::load(key);
    require(asset.has_value() == (entry != table.end()), "exactly the table's keys are served");
    // The check above makes entry valid here: an asset was returned only if the key is in the
    // table.
    if (asset) {
        require(key.starts_with('/'), "every key begins with a slash");
        require(asset->bytes.size() == entry->plain_size, "an entry decodes to its whole size");
        require(asset->content_type == brenvik_hub::content::content_type_for(key), "the extension names the type");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = brenvik_hub::fuzz::as_text(data, size);
    // The raw input is also tried as a key, without the filtering that content_key does.
    check_lookup(text);
    for (const auto origin : origins) {
        for (const std::string& uri : {std::string(text), std::string(origin) + std::string(text)}) {
            const auto key = brenvik_hub::shell_common::content_key(uri, origin);
            if (!key) {
                continue;
            }
            // Only this direction is required: an address of the origin may still have no key.
            require(brenvik_hub::shell_common::is_origin_uri(uri, origin), "only the origin's addresses have keys");
            // The path must come back as written, so an escape such as %20 stays undecoded. With
            // the next check, it follows that an address holding a query or fragment gets no key.
            require(std::string(origin) + *key == uri, "the key is the address's path, unchanged");
            require(key->starts_with('/') && key->find_first_of("?#") == std::string::npos,
                    "a key is a path without query or fragment");
            check_lookup(*key);
        }
    }
    return 0;
}
