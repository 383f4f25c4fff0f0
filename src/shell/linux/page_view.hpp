#pragma once

#include "shell/linux/bridge.hpp"
#include "shell/linux/glib_ptr.hpp"
#include "shell/linux/web_engine.hpp"
#include "shell/linux/web_pages.hpp"
#include "shell/linux/web_process_log.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub::linux_shell {

// One window's web view: the page from the built-in content, the bridge injected before the
// page's scripts, navigation locked to the pages' origin, and events kept until the page has
// loaded.
class PageView final : public Page {
public:
    // related: an earlier view whose web process this one shares (none for the first view).
    // process_log: told when the web process ends and when this page has loaded again.
    PageView(const WebEngine& engine, WebKitWebView* related, Bridge& bridge, const std::string& bridge_script,
             bool transparent, WebProcessLog& process_log);
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;
    ~PageView() override;

    [[nodiscard]] WebKitWebView* view() const noexcept { return m_view; }

    // Page
    [[nodiscard]] GtkWidget* widget() const noexcept override { return GTK_WIDGET(m_view); }
    void load(std::string_view page) override;
    void deliver(const std::string& event_json) override;
    void on_move_request(MoveRequest request) override { m_move_request = std::move(request); }
    void on_loaded(std::function<void()> loaded) override { m_on_loaded = std::move(loaded); }
    void read_panel_outline(Size viewport, OutlineSink done) override;

private:
    void send_event(const std::string& event_json);
    void start_drag();
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static void on_outline_read(GObject* source, GAsyncResult* result, gpointer data);
    static void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_reload_due(gpointer self);

    Bridge& m_bridge;
    WebProcessLog& m_process_log;
    GObjectPtr<WebKitUserContentManager> m_content;
    WebKitWebView* m_view = nullptr; // owned by its window once packed; we hold a reference too
    std::string m_page;
    bool m_loaded = false;
    std::vector<std::string> m_pending;
    GdkEvent* m_press = nullptr; // the last primary-button press still held down
    MoveRequest m_move_request;
    std::function<void()> m_on_loaded;
    guint m_reload_source = 0; // the paced load after a web-process end, while it waits
    // Cancelled with the view, so that no outline answer reaches a page that is gone.
    GObjectPtr<GCancellable> m_cancel;
};

} // namespace brenvik_hub::linux_shell
