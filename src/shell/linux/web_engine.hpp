#pragma once

#include "core/result.hpp"
#include "shell/linux/glib_ptr.hpp"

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

// The engine's libraries start their memory allocator while they are loaded, before main, so
// "Malloc" set in main reaches the engine's processes but not the engine's code inside the hub.
// There the allocator returns freed memory from a scavenger thread that wakes ten times, 100 ms
// apart, after every page call. This stops that thread for good, through the engine library's
// own entry point when it has one (looked up at run time: it is not part of the public API);
// freed memory then stays with the hub for reuse. Returns whether it was stopped.
bool stop_allocator_scavenger();

// The one web context of the hub: persistent website data in the hub's data folder (the
// guide's local-storage flag survives restarts), the page scheme, and settings that leave
// out what three small local pages never use.
class WebEngine {
public:
    // page_modules_dir: the folder that holds the hub's module for the page process, and nothing
    // else (the engine loads every module it finds there).
    [[nodiscard]] static Result<std::unique_ptr<WebEngine>> create(const std::filesystem::path& data_dir,
                                                                   const std::filesystem::path& cache_dir,
                                                                   const std::filesystem::path& page_modules_dir);
    WebEngine(const WebEngine&) = delete;
    WebEngine& operator=(const WebEngine&) = delete;
    ~WebEngine();

    [[nodiscard]] WebKitWebContext* context() const noexcept { return m_context.get(); }
    [[nodiscard]] WebKitSettings* settings() const noexcept { return m_settings.get(); }

private:
    WebEngine() = default;
    GObjectPtr<WebKitWebsiteDataManager> m_data;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_settings;
};

} // namespace brenvik_hub::linux_shell
