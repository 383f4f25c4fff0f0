#include "shell/linux/bridge.hpp"

#include "core/texts/texts.hpp"
#include "shell/common/bridge_codec.hpp"
#include "shell/linux/page_protocol.hpp"
#include "shell/linux/web_engine.hpp"

#include <gio/gunixfdlist.h>

#include <string>

namespace brenvik_hub::linux_shell {

namespace {

void reply(WebKitUserMessage* message, const char* name, const char* text)
{
    // The reply is floating; sending it takes it.
    webkit_user_message_send_reply(message, webkit_user_message_new(name, g_variant_new_string(text)));
}

} // namespace

void Bridge::receive(WebKitWebView* view, WebKitUserMessage* message)
{
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !is_page_uri(uri)) {
        reply(message, page_protocol::failure_message, std::string(texts::text("core.page_refused")).c_str());
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) == FALSE) {
        reply(message, page_protocol::failure_message, std::string(texts::text("core.unreadable_call")).c_str());
        return;
    }
    std::string request(g_variant_get_string(parameters, nullptr));

    // Released on the UI thread only, after the answer has been given.
    g_object_ref(message);
    const bool taken = m_calls.submit(std::move(request), [this, message](std::optional<std::string> answer) {
        m_ui.post([message, answer = std::move(answer)] {
            if (answer) {
                reply(message, page_protocol::answer_message, answer->c_str());
            } else {
                // The failure itself finds the waiting call, even one whose id could not be read.
                reply(message, page_protocol::failure_message,
                      std::string(texts::text("core.unreadable_call")).c_str());
            }
            g_object_unref(message);
        });
    });
    if (!taken) {
        reply(message, page_protocol::failure_message, std::string(texts::text("core.shutting_down")).c_str());
        g_object_unref(message);
    }
}

Bridge::~Bridge()
{
    if (m_context) {
        g_signal_handlers_disconnect_by_data(m_context.get(), this);
    }
}

void Bridge::attach(WebKitWebContext* context)
{
    m_context = adopt(WEBKIT_WEB_CONTEXT(g_object_ref(context)));
    g_signal_connect(context, "user-message-received", G_CALLBACK(&Bridge::on_context_message), this);
}

void Bridge::shut_down()
{
    m_channels.shut_down();
    m_calls.shut_down();
}

gboolean Bridge::on_context_message(WebKitWebContext* /*context*/, WebKitUserMessage* message, gpointer self)
{
    if (std::string_view(webkit_user_message_get_name(message)) != page_protocol::channel_message) {
        return FALSE;
    }
    auto end = static_cast<Bridge*>(self)->m_channels.open();
    if (!end) {
        // The module keeps sending its calls as engine messages.
        reply(message, page_protocol::failure_message, end.error().text().c_str());
        return TRUE;
    }
    // The list owns the page process's end from here and closes it once the reply is sent.
    GUnixFDList* ends = g_unix_fd_list_new_from_array(&*end, 1);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new_with_fd_list(page_protocol::channel_message, nullptr, ends));
    g_object_unref(ends);
    return TRUE;
}

} // namespace brenvik_hub::linux_shell
