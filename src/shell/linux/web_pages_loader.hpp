#pragma once

#include "core/result.hpp"
#include "shell/linux/ui_thread.hpp"
#include "shell/linux/web_pages.hpp"

#include <filesystem>
#include <functional>
#include <thread>

namespace brenvik_hub::linux_shell {

// Loads the web pages module, and with it the web engine's libraries, on a thread of its own:
// the dynamic loader takes longer over them than the rest of the hub's start-up, which goes on
// meanwhile on the UI thread. The module stays loaded for the life of the process (the engine
// cannot be unloaded).
class WebPagesLoader {
public:
    using Loaded = std::function<void(Result<OpenWebPages> entry)>;

    // Starts loading at once; loaded runs on the UI thread once the module has loaded and the
    // loop turns.
    WebPagesLoader(std::filesystem::path module, UiThread& ui, Loaded loaded);
    WebPagesLoader(const WebPagesLoader&) = delete;
    WebPagesLoader& operator=(const WebPagesLoader&) = delete;
    // Waits for the loading thread (a dynamic load cannot be interrupted).
    ~WebPagesLoader();

private:
    void load();

    std::filesystem::path m_module;
    UiThread& m_ui;
    Loaded m_loaded;
    std::jthread m_thread; // last: starts once the members above exist
};

} // namespace brenvik_hub::linux_shell
