// The built-in content of the Windows build: the same generated table as on Linux, decoded by the
// brotli decoder compiled for MinGW.

#include "content/builtin_content.hpp"
#include "content/content_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace brenvik_hub::testing {
namespace {

TEST(BuiltInContent, EveryEntryDecodesToItsPlainSizeWithItsContentType)
{
    const std::map<std::string_view, std::string_view> types{
        {"html", "text/html; charset=utf-8"},     {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"}, {"svg", "image/svg+xml"},
        {"md", "text/markdown; charset=utf-8"},   {"txt", "text/plain; charset=utf-8"},
    };
    const auto table = content::entries();
    ASSERT_FALSE(table.empty());
    for (const auto& entry : table) {
        const auto asset = content::load(entry.key);
        ASSERT_TRUE(asset) << entry.key;
        EXPECT_EQ(asset->bytes.size(), entry.plain_size) << entry.key;
        const auto type = types.find(entry.key.substr(entry.key.rfind('.') + 1));
        ASSERT_NE(type, types.end()) << entry.key;
        EXPECT_EQ(asset->content_type, type->second) << entry.key;
    }

    for (const auto& [key, start] :
         {std::pair{"/setup.html", "<!doctype html"}, std::pair{"/logos/edge.svg", "<svg "}}) {
        const auto asset = content::load(key);
        ASSERT_TRUE(asset) << key;
        EXPECT_TRUE(asset->bytes.starts_with(start)) << key << ": " << asset->bytes.substr(0, 40);
    }
}

// What a URL or a Windows path may make of a key is not a key: no decoding, no normalising, and
// no case folding as the file system would do.
TEST(BuiltInContent, ServesOnlyExactKeys)
{
    for (const auto* path : {"setup.html", "/../setup.html", "/setup.html?x", "/%2Fsetup.html", "\\setup.html",
                             "/logos\\edge.svg", "/SETUP.HTML", "/setup.html.", "/setup.html ", ""}) {
        EXPECT_FALSE(content::load(path)) << path;
    }
}

} // namespace
} // namespace brenvik_hub::testing
