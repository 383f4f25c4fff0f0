#include "shell/linux/bridge.hpp"

#include "shell/common/bridge_codec.hpp"
#include "shell/linux/web_engine.hpp"

#include <string>

namespace brenvik_hub::linux_shell {

namespace {

const std::string unreadable(shell_common::unreadable_call);

} // namespace

void Bridge::receive(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply)
{
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !is_page_uri(uri)) {
        webkit_script_message_reply_return_error_message(reply, "This page may not call the hub.");
        return;
    }
    if (!jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, unreadable.c_str());
        return;
    }
    gchar* text = jsc_value_to_string(message);
    std::string request(text == nullptr ? "" : text);
    g_free(text);

    // Released on the UI thread only, after the answer has been given.
    auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    const bool taken = m_calls.submit(std::move(request), [this, context, reply](std::optional<std::string> answer) {
        m_ui.post([context, reply, answer = std::move(answer)] {
            if (answer) {
                JSCValue* value = jsc_value_new_string(context, answer->c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                // The reply itself finds the waiting call, even one whose id could not be read.
                webkit_script_message_reply_return_error_message(reply, unreadable.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    });
    if (!taken) {
        webkit_script_message_reply_return_error_message(reply, "The hub is shutting down.");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
}

} // namespace brenvik_hub::linux_shell
