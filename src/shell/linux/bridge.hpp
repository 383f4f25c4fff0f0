#pragma once

#include "core/shell.hpp"
#include "shell/common/page_calls.hpp"
#include "shell/linux/glib_ptr.hpp"
#include "shell/linux/page_channels.hpp"
#include "shell/linux/ui_thread.hpp"

#include <webkit2/webkit2.h>

namespace brenvik_hub::linux_shell {

// WebKit's transport for the shared page bridge: a page's call arrives on the main loop as an
// engine message holding the request text (sent by the hub's module in the page process), runs
// on a worker thread and is answered back on the main loop through the message's reply. Only
// pages of the hub's own origin are answered.
//
// Once the module has its direct channel (PageChannels), its calls come that way and skip the
// main loop; the engine messages serve until then, and whenever the channel cannot be used.
class Bridge {
public:
    explicit Bridge(UiThread& ui) : m_ui(ui), m_channels(m_calls) {}
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    ~Bridge();

    // Answers the page modules' requests for a channel; the context must outlive the bridge.
    void attach(WebKitWebContext* context);

    void set_handler(PageCallHandler handler) { m_calls.set_handler(std::move(handler)); }
    // On the UI thread, for one message of a page; takes its own references to what it keeps.
    void receive(WebKitWebView* view, WebKitUserMessage* message);
    // Waits for running calls; queued ones are dropped. Called after the loop has ended.
    void shut_down();

private:
    static gboolean on_context_message(WebKitWebContext* context, WebKitUserMessage* message, gpointer self);

    UiThread& m_ui;
    shell_common::PageCalls m_calls;
    PageChannels m_channels; // after the calls it submits to
    GObjectPtr<WebKitWebContext> m_context;
};

} // namespace brenvik_hub::linux_shell
