#include "content/builtin_content.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brenvik_hub {
namespace {

TEST(BuiltInContent, ServesEveryPageFileDecodedWithItsContentType)
{
    const std::filesystem::path root = BRENVIK_SOURCE_ROOT;
    const std::pair<const char*, const char*> pages[] = {
        {"/setup.html", "text/html; charset=utf-8"},         {"/setup.js", "text/javascript; charset=utf-8"},
        {"/setup.css", "text/css; charset=utf-8"},           {"/tray-menu.html", "text/html; charset=utf-8"},
        {"/tray-menu.js", "text/javascript; charset=utf-8"}, {"/tray-menu.css", "text/css; charset=utf-8"},
        {"/toast.html", "text/html; charset=utf-8"},         {"/toast.js", "text/javascript; charset=utf-8"},
        {"/toast.css", "text/css; charset=utf-8"},           {"/logos/README.md", "text/markdown; charset=utf-8"},
    };
    for (const auto& [key, type] : pages) {
        const auto asset = content::load(key);
        ASSERT_TRUE(asset) << key;
        EXPECT_EQ(asset->content_type, type);
        EXPECT_EQ(asset->bytes, testing::read_file(root / "web" / std::string(key).substr(1))) << key;
    }
    // The texts of every language, as the native side reads them.
    int catalogues = 0;
    for (const auto& file : std::filesystem::directory_iterator(root / "web" / "messages")) {
        const std::string key = "/messages/" + file.path().filename().string();
        const auto asset = content::load(key);
        ASSERT_TRUE(asset) << key;
        EXPECT_EQ(asset->content_type, "text/plain; charset=utf-8");
        EXPECT_EQ(asset->bytes, testing::read_file(file.path())) << key;
        ++catalogues;
    }
    EXPECT_EQ(catalogues, 12);
    for (const auto* browser : {"chrome", "chromium", "edge", "brave", "vivaldi", "opera", "firefox"}) {
        const auto asset = content::load("/logos/" + std::string(browser) + ".svg");
        ASSERT_TRUE(asset) << browser;
        EXPECT_EQ(asset->content_type, "image/svg+xml");
        EXPECT_EQ(asset->bytes,
                  testing::read_file(root / "node_modules/@browser-logos" / browser / (std::string(browser) + ".svg")));
    }
}

TEST(BuiltInContent, ServesOnlyExactKeys)
{
    // Keys are not normalised: a missing or doubled slash, other capitals, a dot-dot path or a
    // folder name finds nothing.
    for (const auto* path : {"setup.html", "/setup.htm", "/SETUP.html", "/setup.html/", "//setup.html",
                             "/../web/setup.html", "/logos", "/", "", "/logos/safari.svg"}) {
        EXPECT_FALSE(content::load(path)) << path;
    }
}

} // namespace
} // namespace brenvik_hub
