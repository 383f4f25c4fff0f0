#include "shell/linux/bridge.hpp"

#include "shell/common/bridge_codec.hpp"
#include "shell/linux/web_engine.hpp"

#include <string>

namespace brenvik_hub::linux_shell {

namespace {

const std::string unreadable(shell_common::unreadable_call);

// "answer" carries the call's answer text, "failure" the message the call is rejected with.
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
        reply(message, "failure", "This page may not call the hub.");
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) == FALSE) {
        reply(message, "failure", unreadable.c_str());
        return;
    }
    std::string request(g_variant_get_string(parameters, nullptr));

    // Released on the UI thread only, after the answer has been given.
    g_object_ref(message);
    const bool taken = m_calls.submit(std::move(request), [this, message](std::optional<std::string> answer) {
        m_ui.post([message, answer = std::move(answer)] {
            if (answer) {
                reply(message, "answer", answer->c_str());
            } else {
                // The failure itself finds the waiting call, even one whose id could not be read.
                reply(message, "failure", unreadable.c_str());
            }
            g_object_unref(message);
        });
    });
    if (!taken) {
        reply(message, "failure", "The hub is shutting down.");
        g_object_unref(message);
    }
}

} // namespace brenvik_hub::linux_shell
