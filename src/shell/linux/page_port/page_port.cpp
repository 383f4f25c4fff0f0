// Loaded by the web engine into its page process. It leaves each hub page a port to the hub
// (window.__brenvikHubPort, taken by the bridge's transport before any page script runs) that
// carries requests, answers and events as plain texts. The hub process then never has to turn a
// page's message into a script value, so it never starts a script engine of its own; for the
// same reason the module reads the page's panel outline for the hub and answers it as numbers.
//
// Calls go over a direct channel to the hub's page-call threads (a socket the hub hands over at
// start), so a call and its answer wake neither process's IPC thread nor the hub's main loop;
// until the channel is there, and for a call the channel cannot take, they go as engine
// messages. Events and drag requests always go as engine messages.
#include "shell/common/page_content.hpp"
#include "shell/linux/page_protocol.hpp"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

namespace protocol = brenvik_hub::linux_shell::page_protocol;
using protocol::number_size;

constexpr const char* port_property = "__brenvikHubPort";

// Set once at initialisation; the page process runs all of this on its main thread.
WebKitWebExtension* g_extension = nullptr;
std::string g_origin;

// Per page: the bridge's receive function in the page's current document.
std::unordered_map<guint64, JSCValue*>& receivers()
{
    static std::unordered_map<guint64, JSCValue*> map;
    return map;
}

// Per page: the script context of its current document when that is one of the hub's pages.
std::unordered_map<guint64, JSCContext*>& documents()
{
    static std::unordered_map<guint64, JSCContext*> map;
    return map;
}

template <typename Object> void forget(std::unordered_map<guint64, Object*>& map, guint64 page_id)
{
    if (const auto found = map.find(page_id); found != map.end()) {
        g_object_unref(found->second);
        map.erase(found);
    }
}

void forget_receiver(guint64 page_id)
{
    forget(receivers(), page_id);
}

void call_with_text(JSCValue* function, const char* text)
{
    JSCValue* result = jsc_value_function_call(function, G_TYPE_STRING, text, G_TYPE_NONE);
    if (result != nullptr) {
        g_object_unref(result);
    }
}

// A call's callbacks until its answer or failure arrives.
struct Waiting {
    JSCValue* on_answer;
    JSCValue* on_failure;
};

void settle(Waiting* waiting, bool answered, const char* text)
{
    call_with_text(answered ? waiting->on_answer : waiting->on_failure, text);
    g_object_unref(waiting->on_answer);
    g_object_unref(waiting->on_failure);
    delete waiting;
}

struct Channel {
    int fd = -1;
    std::uint64_t last_call = 0;
    std::unordered_map<std::uint64_t, Waiting*> waiting;
};

Channel& channel()
{
    static Channel line;
    return line;
}

void close_channel()
{
    auto& line = channel();
    ::close(line.fd);
    line.fd = -1;
    // The hub has gone or broke the line: the calls on it end.
    auto waiting = std::exchange(line.waiting, {});
    for (auto& [number, call] : waiting) {
        settle(call, false, "The hub did not answer.");
    }
}

gboolean on_channel_readable(gint fd, GIOCondition /*condition*/, gpointer /*unused*/)
{
    while (true) {
        const ssize_t length = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0 && (errno == EAGAIN || errno == EINTR)) {
            return G_SOURCE_CONTINUE;
        }
        std::string packet(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        const ssize_t received = length > 0 ? ::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT) : length;
        if (received <= 0) {
            close_channel();
            return G_SOURCE_REMOVE;
        }
        if (received <= static_cast<ssize_t>(number_size)) {
            continue; // nothing a call could wait for
        }
        std::uint64_t number = 0;
        std::memcpy(&number, packet.data(), number_size);
        auto& waiting = channel().waiting;
        const auto found = waiting.find(number);
        if (found == waiting.end()) {
            continue;
        }
        Waiting* call = found->second;
        waiting.erase(found);
        const std::string text = packet.substr(number_size + 1);
        settle(call, packet[number_size] == protocol::answer_kind, text.c_str());
    }
}

// True when the call went out on the channel; its answer then comes back there.
bool send_on_channel(const char* request, Waiting* call)
{
    auto& line = channel();
    if (line.fd < 0) {
        return false;
    }
    const std::uint64_t number = ++line.last_call;
    std::string packet(number_size, '\0');
    std::memcpy(packet.data(), &number, number_size);
    packet.append(request);
    if (::send(line.fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // Too large for one packet or a full line: this call goes as an engine message.
        return false;
    }
    line.waiting.emplace(number, call);
    return true;
}

void on_channel(GObject* source, GAsyncResult* result, gpointer /*unused*/)
{
    WebKitUserMessage* reply =
        webkit_web_extension_send_message_to_context_finish(WEBKIT_WEB_EXTENSION(source), result, nullptr);
    if (reply == nullptr) {
        return;
    }
    GUnixFDList* ends = webkit_user_message_get_fd_list(reply);
    const int fd = ends != nullptr && g_unix_fd_list_get_length(ends) == 1 ? g_unix_fd_list_get(ends, 0, nullptr) : -1;
    g_object_unref(reply);
    if (fd >= 0 && channel().fd < 0) {
        channel().fd = fd;
        g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_channel_readable, nullptr);
    } else if (fd >= 0) {
        ::close(fd);
    }
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* waiting = static_cast<Waiting*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (reply == nullptr) {
        settle(waiting, false, error != nullptr ? error->message : "The hub did not answer.");
        g_clear_error(&error);
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    const char* text = parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(parameters, nullptr)
                           : "The hub sent an unreadable answer.";
    settle(waiting, std::string_view(webkit_user_message_get_name(reply)) == protocol::answer_message, text);
    g_object_unref(reply);
}

guint64 page_id_of(gpointer data)
{
    return *static_cast<guint64*>(data);
}

// port.send(text, onAnswer, onFailure): one request; its answer or failure comes back as a text.
void port_send(JSCValue* text, JSCValue* on_answer, JSCValue* on_failure, gpointer data)
{
    if (!jsc_value_is_function(on_answer) || !jsc_value_is_function(on_failure)) {
        return;
    }
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id_of(data));
    if (page == nullptr || !jsc_value_is_string(text)) {
        call_with_text(on_failure, "The hub cannot read this call.");
        return;
    }
    gchar* request = jsc_value_to_string(text);
    auto* waiting = new Waiting{JSC_VALUE(g_object_ref(on_answer)), JSC_VALUE(g_object_ref(on_failure))};
    if (send_on_channel(request, waiting)) {
        g_free(request);
        return;
    }
    WebKitUserMessage* message = webkit_user_message_new(protocol::call_message, g_variant_new_take_string(request));
    webkit_web_page_send_message_to_view(page, message, nullptr, &on_reply, waiting);
}

// port.listen(receive): the function that takes the hub's events in this document.
void port_listen(JSCValue* receive, gpointer data)
{
    if (!jsc_value_is_function(receive)) {
        return;
    }
    const guint64 page_id = page_id_of(data);
    forget_receiver(page_id);
    receivers().emplace(page_id, JSC_VALUE(g_object_ref(receive)));
}

// port.drag(): the page's drag region was pressed; the hub moves the window with the pointer.
void port_drag(gpointer data)
{
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id_of(data));
    if (page != nullptr) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(protocol::drag_message, nullptr), nullptr,
                                             nullptr, nullptr);
    }
}

void add_method(JSCValue* port, JSCContext* context, const char* name, GCallback callback, guint64 page_id,
                guint parameter_count)
{
    auto* data = g_new(guint64, 1);
    *data = page_id;
    GType types[3] = {JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE};
    JSCValue* method =
        jsc_value_new_functionv(context, name, callback, data, g_free, G_TYPE_NONE, parameter_count, types);
    jsc_value_object_set_property(port, name, method);
    g_object_unref(method);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer /*unused*/)
{
    if (webkit_frame_is_main_frame(frame) == FALSE) {
        return;
    }
    const guint64 page_id = webkit_web_page_get_id(page);
    // A new document: the previous one's receive function and context are gone with it.
    forget_receiver(page_id);
    forget(documents(), page_id);
    const char* uri = webkit_frame_get_uri(frame);
    if (uri == nullptr || !brenvik_hub::shell_common::is_origin_uri(uri, g_origin)) {
        return;
    }
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    documents().emplace(page_id, JSC_CONTEXT(g_object_ref(context)));
    JSCValue* port = jsc_value_new_object(context, nullptr, nullptr);
    add_method(port, context, "send", G_CALLBACK(&port_send), page_id, 3);
    add_method(port, context, "listen", G_CALLBACK(&port_listen), page_id, 1);
    add_method(port, context, "drag", G_CALLBACK(&port_drag), page_id, 0);
    JSCValue* global = jsc_context_get_global_object(context);
    // Configurable, so the bridge can take it out of the page's reach.
    jsc_value_object_define_property_data(global, port_property, JSC_VALUE_PROPERTY_CONFIGURABLE, port);
    g_object_unref(global);
    g_object_unref(port);
    g_object_unref(context);
}

// The panel's layout box summed up its offset parents, so that an entrance animation's transform
// does not move the outline; the radius of its top-left corner stands for all four. A function
// expression, so that nothing of it stays in the page's global scope.
constexpr const char* panel_outline_script = R"js((() => {
  const panel = document.querySelector('[data-panel]');
  if (!panel) return null;
  let x = 0;
  let y = 0;
  for (let element = panel; element; element = element.offsetParent) {
    x += element.offsetLeft;
    y += element.offsetTop;
  }
  const radius = parseFloat(getComputedStyle(panel).borderTopLeftRadius) || 0;
  return [x, y, panel.offsetWidth, panel.offsetHeight, radius];
})())js";

// "(ddddd)" from the script's answer, or nullptr when it is not five numbers.
GVariant* outline_of(JSCValue* value)
{
    if (value == nullptr || jsc_value_is_array(value) == FALSE) {
        return nullptr;
    }
    std::array<double, 5> numbers{};
    for (guint index = 0; index < numbers.size(); ++index) {
        JSCValue* number = jsc_value_object_get_property_at_index(value, index);
        const bool readable = number != nullptr && jsc_value_is_number(number) != FALSE;
        if (readable) {
            numbers.at(index) = jsc_value_to_double(number);
        }
        if (number != nullptr) {
            g_object_unref(number);
        }
        if (!readable) {
            return nullptr;
        }
    }
    return g_variant_new("(ddddd)", numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]);
}

// A window just resized, or zoomed anew, lays its page out a moment later: the outline waits until
// the viewport has the size the hub asks for, a second at most, and is then read as it stands.
constexpr guint outline_poll_ms = 16;
constexpr gint64 outline_wait_us = G_USEC_PER_SEC;

struct OutlineRequest {
    guint64 page_id;
    WebKitUserMessage* message; // held until it is replied to
    double width;
    double height;
    gint64 until;
};

double number_of(JSCContext* context, const char* expression)
{
    JSCValue* value = jsc_context_evaluate(context, expression, -1);
    const double number = value != nullptr && jsc_value_is_number(value) != FALSE ? jsc_value_to_double(value) : -1;
    if (value != nullptr) {
        g_object_unref(value);
    }
    jsc_context_clear_exception(context);
    return number;
}

bool viewport_is(JSCContext* context, double width, double height)
{
    if (width <= 0 || height <= 0) {
        return true;
    }
    return std::abs(number_of(context, "innerWidth") - width) <= 1 &&
           std::abs(number_of(context, "innerHeight") - height) <= 1;
}

gboolean reply_outline_once_laid_out(gpointer data)
{
    auto* request = static_cast<OutlineRequest*>(data);
    const auto& map = documents();
    const auto found = map.find(request->page_id);
    if (found != map.end() && !viewport_is(found->second, request->width, request->height) &&
        g_get_monotonic_time() < request->until) {
        return G_SOURCE_CONTINUE;
    }
    GVariant* outline = nullptr;
    if (found != map.end()) {
        JSCValue* value = jsc_context_evaluate(found->second, panel_outline_script, -1);
        outline = outline_of(value);
        if (value != nullptr) {
            g_object_unref(value);
        }
        jsc_context_clear_exception(found->second);
    }
    webkit_user_message_send_reply(request->message, webkit_user_message_new(protocol::outline_message, outline));
    g_object_unref(request->message);
    delete request;
    return G_SOURCE_REMOVE;
}

void reply_outline(WebKitWebPage* page, WebKitUserMessage* message)
{
    double width = 0;
    double height = 0;
    if (GVariant* size = webkit_user_message_get_parameters(message);
        size != nullptr && g_variant_is_of_type(size, G_VARIANT_TYPE("(dd)")) != FALSE) {
        g_variant_get(size, "(dd)", &width, &height);
    }
    auto* request = new OutlineRequest{webkit_web_page_get_id(page), WEBKIT_USER_MESSAGE(g_object_ref(message)), width,
                                       height, g_get_monotonic_time() + outline_wait_us};
    if (reply_outline_once_laid_out(request) == G_SOURCE_CONTINUE) {
        g_timeout_add(outline_poll_ms, &reply_outline_once_laid_out, request);
    }
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer /*unused*/)
{
    const std::string_view name = webkit_user_message_get_name(message);
    if (name == protocol::outline_message) {
        reply_outline(page, message);
        return TRUE;
    }
    if (name != protocol::event_message) {
        return FALSE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    const auto& map = receivers();
    const auto found = map.find(webkit_web_page_get_id(page));
    if (found != map.end() && parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        call_with_text(found->second, g_variant_get_string(parameters, nullptr));
    }
    return TRUE;
}

void on_page_gone(gpointer page_id, GObject* /*page*/)
{
    forget_receiver(GPOINTER_TO_SIZE(page_id));
    forget(documents(), GPOINTER_TO_SIZE(page_id));
}

void on_page_created(WebKitWebExtension* /*extension*/, WebKitWebPage* page, gpointer /*unused*/)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(&on_message), nullptr);
    g_object_weak_ref(G_OBJECT(page), &on_page_gone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

} // namespace

// The hub passes its pages' origin; without it no page gets a port.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data)
{
    auto* origin = const_cast<GVariant*>(user_data); // NOLINT(cppcoreguidelines-pro-type-const-cast): GVariant reads
    if (origin == nullptr || !g_variant_is_of_type(origin, G_VARIANT_TYPE_STRING)) {
        return;
    }
    g_extension = extension;
    g_origin = g_variant_get_string(origin, nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&on_window_object_cleared),
                     nullptr);
    webkit_web_extension_send_message_to_context(extension, webkit_user_message_new(protocol::channel_message, nullptr),
                                                 nullptr, &on_channel, nullptr);
}
