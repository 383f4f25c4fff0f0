#pragma once

#include "core/shell.hpp"
#include "shell/linux/call_pool.hpp"
#include "shell/linux/ui_thread.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik_hub::linux_shell {

// The native half of `window.hub.invoke`: a page's call arrives on the main loop, runs on a
// worker thread and is answered back on the main loop. Only pages of the hub's own origin are
// answered.
class Bridge {
public:
    Bridge(UiThread& ui, std::size_t threads);

    void set_handler(PageCallHandler handler);
    // On the UI thread, for one message of a page; takes its own references to what it keeps.
    void receive(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply);
    // Waits for running calls; queued ones are dropped. Called after the loop has ended.
    void shut_down();

    // The answer the injected script reads: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
    [[nodiscard]] static std::string answer(const std::optional<Reply>& reply, std::string_view name);
    // Runs one request text ({"name":…,"args":…}) through the handler.
    [[nodiscard]] static std::string serve(const PageCallHandler& handler, std::string_view request);

private:
    UiThread& m_ui;
    std::mutex m_mutex;
    PageCallHandler m_handler;
    std::unique_ptr<CallPool> m_pool;
};

} // namespace brenvik_hub::linux_shell
