#include "shell/linux/page_view.hpp"

#include "shell/linux/page_protocol.hpp"

#include <chrono>
#include <memory>

namespace brenvik_hub::linux_shell {

namespace {

gboolean deny_permission(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer /*unused*/)
{
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean no_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* /*menu*/, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*unused*/)
{
    return TRUE;
}

// The module in the page process reads the outline and answers it as numbers: turning a script's
// answer into a value here would start a script engine in the hub process.
std::optional<PanelOutline> outline_from(WebKitUserMessage* reply)
{
    GVariant* numbers = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
    if (numbers == nullptr || g_variant_is_of_type(numbers, G_VARIANT_TYPE("(ddddd)")) == FALSE) {
        return std::nullopt;
    }
    PanelOutline outline{};
    g_variant_get(numbers, "(ddddd)", &outline.x, &outline.y, &outline.width, &outline.height, &outline.radius);
    return outline;
}

} // namespace

PageView::PageView(const WebEngine& engine, WebKitWebView* related, Bridge& bridge, const std::string& bridge_script,
                   bool transparent, WebProcessLog& process_log)
    : m_bridge(bridge), m_process_log(process_log), m_content(adopt(webkit_user_content_manager_new())),
      m_cancel(adopt(g_cancellable_new()))
{
    WebKitUserContentManager* content = m_content.get();
    WebKitUserScript* script = webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // Related views share one web process.
    GtkWidget* view = related != nullptr
                          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                                    engine.settings(), "user-content-manager", content, nullptr))
                          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.context(), "settings",
                                                    engine.settings(), "user-content-manager", content, nullptr));
    m_view = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
    webkit_web_view_set_background_color(m_view, transparent ? &page_clear_background : &page_opaque_background);

    g_signal_connect(m_view, "load-changed", G_CALLBACK(&PageView::on_load_changed), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&PageView::on_decide_policy), this);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(&deny_permission), nullptr);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(&no_context_menu), nullptr);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(&PageView::on_button_press), this);
    g_signal_connect(m_view, "button-release-event", G_CALLBACK(&PageView::on_button_release), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(&PageView::on_process_gone), this);
    g_signal_connect(m_view, "user-message-received", G_CALLBACK(&PageView::on_message), this);
}

PageView::~PageView()
{
    if (m_reload_source != 0) {
        g_source_remove(m_reload_source);
    }
    g_cancellable_cancel(m_cancel.get());
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_press != nullptr) {
        gdk_event_free(m_press);
    }
    g_object_unref(m_view);
}

void PageView::load(std::string_view page)
{
    m_page = page_uri(page);
    webkit_web_view_load_uri(m_view, m_page.c_str());
}

void PageView::deliver(const std::string& event_json)
{
    if (!m_loaded) {
        m_pending.push_back(event_json);
        return;
    }
    send_event(event_json);
}

void PageView::send_event(const std::string& event_json)
{
    // The hub's module in the page process hands the text to the bridge; nothing answers it.
    webkit_web_view_send_message_to_page(
        m_view, webkit_user_message_new(page_protocol::event_message, g_variant_new_string(event_json.c_str())),
        nullptr, nullptr, nullptr);
}

void PageView::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self_pointer)
{
    auto& self = *static_cast<PageView*>(self_pointer);
    if (event == WEBKIT_LOAD_STARTED) {
        self.m_loaded = false;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    self.m_loaded = true;
    self.m_process_log.reloaded(&self);
    auto pending = std::exchange(self.m_pending, {});
    for (const auto& event_json : pending) {
        self.send_event(event_json);
    }
    if (self.m_on_loaded) {
        self.m_on_loaded();
    }
}

void PageView::read_panel_outline(Size viewport, OutlineSink done)
{
    webkit_web_view_send_message_to_page(
        m_view,
        webkit_user_message_new(
            page_protocol::outline_message,
            g_variant_new("(dd)", static_cast<double>(viewport.width), static_cast<double>(viewport.height))),
        m_cancel.get(), &PageView::on_outline_read, new OutlineSink(std::move(done)));
}

void PageView::on_outline_read(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<OutlineSink> done(static_cast<OutlineSink*>(data));
    ErrorSlot error;
    GObjectPtr<WebKitUserMessage> reply =
        adopt(webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE) {
        return; // the page is gone
    }
    (*done)(outline_from(reply.get()));
}

gboolean PageView::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer /*self*/)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    // Links and scripts never take a hub window anywhere else, nor open new windows.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean PageView::on_message(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer self_pointer)
{
    auto& self = *static_cast<PageView*>(self_pointer);
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == page_protocol::call_message) {
        self.m_bridge.receive(self.m_view, message);
        return TRUE;
    }
    if (name == page_protocol::drag_message) {
        self.start_drag();
        return TRUE;
    }
    return FALSE;
}

void PageView::start_drag()
{
    const char* uri = webkit_web_view_get_uri(m_view);
    if (uri == nullptr || !is_page_uri(uri) || m_press == nullptr || !m_move_request) {
        return;
    }
    // The move starts from the real press, which the window manager needs to follow the pointer.
    GdkEvent* press = std::exchange(m_press, nullptr);
    m_move_request(press->button);
    gdk_event_free(press);
}

gboolean PageView::on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self_pointer)
{
    auto& self = *static_cast<PageView*>(self_pointer);
    if (self.m_press != nullptr) {
        gdk_event_free(self.m_press);
        self.m_press = nullptr;
    }
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        self.m_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    return FALSE;
}

gboolean PageView::on_button_release(GtkWidget* /*widget*/, GdkEventButton* /*event*/, gpointer self_pointer)
{
    auto& self = *static_cast<PageView*>(self_pointer);
    if (self.m_press != nullptr) {
        gdk_event_free(self.m_press);
        self.m_press = nullptr;
    }
    return FALSE;
}

void PageView::on_process_gone(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason, gpointer self_pointer)
{
    // The pages are the hub's only surface: bring them back rather than leave a blank window.
    auto& self = *static_cast<PageView*>(self_pointer);
    self.m_loaded = false;
    if (self.m_page.empty()) {
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(self.m_process_log.ended(&self, reason));
    if (wait.count() <= 0) {
        webkit_web_view_load_uri(self.m_view, self.m_page.c_str());
        return;
    }
    if (self.m_reload_source == 0) {
        self.m_reload_source = g_timeout_add(static_cast<guint>(wait.count()), &PageView::on_reload_due, self_pointer);
    }
}

gboolean PageView::on_reload_due(gpointer self_pointer)
{
    auto& self = *static_cast<PageView*>(self_pointer);
    self.m_reload_source = 0;
    webkit_web_view_load_uri(self.m_view, self.m_page.c_str());
    return G_SOURCE_REMOVE;
}

} // namespace brenvik_hub::linux_shell
