#include "shell/linux/web_pages_loader.hpp"

#include "os/thread_name.hpp"

#include <gmodule.h>

#include <string>
#include <utility>

namespace brenvik_hub::linux_shell {

WebPagesLoader::WebPagesLoader(std::filesystem::path module, UiThread& ui)
    : m_module(std::move(module)), m_ui(ui), m_thread([this] { load(); })
{
}

void WebPagesLoader::on_loaded(Loaded loaded)
{
    bool ready = false;
    {
        const std::lock_guard lock(m_mutex);
        m_loaded = std::move(loaded);
        ready = m_result.has_value();
    }
    if (ready) {
        m_ui.post([this] { hand_over(); });
    }
}

WebPagesLoader::~WebPagesLoader() = default;

void WebPagesLoader::load()
{
    os::name_this_thread("engine-loader");
    Result<OpenWebPages> result = fail("");
    // Through GModule, not dlopen: a library's initialiser that opens a module itself (the HTTP
    // library's does) would otherwise wait for GModule's lock while holding the loader's, as
    // GTK's own module lookup on the UI thread waits the other way round.
    GModule* module = g_module_open(m_module.c_str(), G_MODULE_BIND_LOCAL);
    gpointer entry = nullptr;
    if (module == nullptr) {
        const char* why = g_module_error();
        result = fail("Could not load the hub's web pages (" + std::string(why == nullptr ? "unknown error" : why) +
                      "). Reinstall the hub.");
    } else if (g_module_symbol(module, open_web_pages_entry, &entry) == FALSE || entry == nullptr) {
        result =
            fail("The hub's web pages module (" + m_module.string() + ") does not match the hub. Reinstall the hub.");
    } else {
        // Never unloaded: the engine's libraries keep threads and handlers of their own.
        g_module_make_resident(module);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): modules hand out functions as data pointers
        result = reinterpret_cast<OpenWebPages>(entry);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_result = std::move(result);
    }
    m_ui.post([this] { hand_over(); });
}

void WebPagesLoader::hand_over()
{
    Result<OpenWebPages> result = fail("");
    Loaded loaded;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_loaded || !m_result) {
            return; // the other half comes later, and posts again
        }
        result = std::move(*m_result);
        m_result.reset();
        loaded = std::exchange(m_loaded, nullptr);
    }
    loaded(std::move(result));
}

} // namespace brenvik_hub::linux_shell
