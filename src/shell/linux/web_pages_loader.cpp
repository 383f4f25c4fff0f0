#include "shell/linux/web_pages_loader.hpp"

#include "os/thread_name.hpp"

#include <gmodule.h>

#include <string>
#include <utility>

namespace brenvik_hub::linux_shell {

WebPagesLoader::WebPagesLoader(std::filesystem::path module, UiThread& ui, Loaded loaded)
    : m_module(std::move(module)), m_ui(ui), m_loaded(std::move(loaded)), m_thread([this] { load(); })
{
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
    // Dropped unrun once the loop has ended: the shell closes the queue before it drops the loader.
    m_ui.post([this, result = std::move(result)] { m_loaded(result); });
}

} // namespace brenvik_hub::linux_shell
