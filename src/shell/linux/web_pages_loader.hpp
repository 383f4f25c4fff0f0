#pragma once

#include "core/result.hpp"
#include "shell/linux/ui_thread.hpp"
#include "shell/linux/web_pages.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brenvik_hub::linux_shell {

// Loads the web pages module, and with it the web engine's libraries, on a thread of its own:
// the dynamic loader takes longer over them than the rest of the hub's start-up, which goes on
// meanwhile on the UI thread. The module stays loaded for the life of the process (the engine
// cannot be unloaded).
class WebPagesLoader {
public:
    using Loaded = std::function<void(Result<OpenWebPages> entry)>;

    // Starts loading at once.
    WebPagesLoader(std::filesystem::path module, UiThread& ui);
    WebPagesLoader(const WebPagesLoader&) = delete;
    WebPagesLoader& operator=(const WebPagesLoader&) = delete;
    // Waits for the loading thread (a dynamic load cannot be interrupted).
    ~WebPagesLoader();

    // On the UI thread: loaded runs there, once the module has loaded and the loop turns.
    void on_loaded(Loaded loaded);

private:
    void load();
    void hand_over();

    std::filesystem::path m_module;
    UiThread& m_ui;
    Loaded m_loaded;
    std::mutex m_mutex;
    std::optional<Result<OpenWebPages>> m_result;
    std::jthread m_thread; // last: starts once the members above exist
};

} // namespace brenvik_hub::linux_shell
