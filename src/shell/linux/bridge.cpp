#include "shell/linux/bridge.hpp"

#include "core/json.hpp"
#include "shell/linux/web_engine.hpp"

namespace brenvik_hub::linux_shell {

Bridge::Bridge(UiThread& ui, std::size_t threads) : m_ui(ui), m_pool(std::make_unique<CallPool>(threads))
{
}

void Bridge::set_handler(PageCallHandler handler)
{
    std::scoped_lock lock(m_mutex);
    m_handler = std::move(handler);
}

std::string Bridge::answer(const std::optional<Reply>& reply, std::string_view name)
{
    Json out = Json::object();
    if (!reply) {
        out["ok"] = false;
        out["error"] = "Unknown command: " + std::string(name);
    } else if (reply->has_value()) {
        out["ok"] = true;
        out["value"] = **reply;
    } else {
        out["ok"] = false;
        out["error"] = reply->error();
    }
    // Invalid UTF-8 in a message must not take the answer down with it.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Bridge::serve(const PageCallHandler& handler, std::string_view request)
{
    const Json parsed = Json::parse(request, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("name") || !parsed["name"].is_string()) {
        return answer(Reply(std::unexpected(std::string("The hub could not read that call."))), {});
    }
    const auto name = parsed["name"].get<std::string>();
    const Json arguments = parsed.contains("args") ? parsed["args"] : Json::object();
    return answer(handler ? handler(name, arguments) : std::nullopt, name);
}

void Bridge::receive(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply)
{
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !is_page_uri(uri)) {
        webkit_script_message_reply_return_error_message(reply, "This page may not call the hub.");
        return;
    }
    if (!jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "The hub could not read that call.");
        return;
    }
    gchar* text = jsc_value_to_string(message);
    std::string request(text == nullptr ? "" : text);
    g_free(text);

    PageCallHandler handler;
    {
        std::scoped_lock lock(m_mutex);
        handler = m_handler;
    }
    if (!m_pool) {
        webkit_script_message_reply_return_error_message(reply, "The hub is shutting down.");
        return;
    }
    // Released on the UI thread only, after the answer has been given.
    auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    m_pool->submit([this, handler = std::move(handler), request = std::move(request), context, reply] {
        std::string result = serve(handler, request);
        m_ui.post([context, reply, result = std::move(result)] {
            JSCValue* value = jsc_value_new_string(context, result.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    });
}

void Bridge::shut_down()
{
    m_pool.reset();
}

} // namespace brenvik_hub::linux_shell
