#pragma once

#include "core/result.hpp"
#include "shell/linux/glib_ptr.hpp"
#include "shell/linux/web_pages.hpp"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brenvik_hub::linux_shell {

// The pages' own origin: every page and every file it loads comes from the built-in content
// through this scheme, and nothing else is ever loaded into a hub window.
inline constexpr std::string_view page_scheme = "corvane";
inline constexpr std::string_view page_origin = "corvane://app";

// "corvane://app/<page>"
[[nodiscard]] std::string page_uri(std::string_view page);
// True for a URI of the pages' own origin.
[[nodiscard]] bool is_page_uri(std::string_view uri) noexcept;

// The one web context of the hub: persistent website data in the hub's data folder (the
// guide's local-storage flag survives restarts), the page scheme, and settings that leave
// out what three small local pages never use.
class WebEngine {
public:
    // content: where the page scheme's files come from. page_modules_dir: the folder that holds
    // the hub's module for the page process, and nothing else (the engine loads every module it
    // finds there).
    [[nodiscard]] static Result<std::unique_ptr<WebEngine>> create(ContentLoader content,
                                                                   const std::filesystem::path& data_dir,
                                                                   const std::filesystem::path& cache_dir,
                                                                   const std::filesystem::path& page_modules_dir);
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;
    ~WebEngine();

    [[nodiscard]] WebKitWebContext* context() const noexcept { return m_context.get(); }
    [[nodiscard]] WebKitSettings* settings() const noexcept { return m_settings.get(); }

private:
    explicit WebEngine(ContentLoader content) : m_content(content) {}
    static void serve_page_file(WebKitURISchemeRequest* request, gpointer self);

    ContentLoader m_content;
    GObjectPtr<WebKitWebsiteDataManager> m_data;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
};

} // namespace brenvik_hub::linux_shell
