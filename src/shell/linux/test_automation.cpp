/*
 * Exposes one D-Bus method that runs script in a chosen window's page. start() connects to the
 * session bus, registers the object and asks for the bus name; on_method() finds the view by label
 * and launches the script. The call stays open while the page works, and finish_evaluation()
 * answers it later from the main loop. The pending invocation travels as the callback's user data,
 * and returning a value or an error on it consumes it, so each path answers exactly once.
 */
#include "shell/linux/test_automation.hpp"

#include <string>

namespace brenvik_hub::linux_shell {

namespace {

constexpr const char* introspection = R"xml(<node>
  <interface name="com.corvane.stable.TestAutomation">
    <method name="Evaluate">
      <arg name="label" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="result" type="s" direction="out"/>
    </method>
  </interface>
</node>)xml";

void finish_evaluation(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* invocation = static_cast<GDBusMethodInvocation*>(data);
    ErrorSlot error;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out());
    if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.corvane.stable.TestAutomation.ScriptFailed",
                                                   error.message().c_str());
        return;
    }
    // JSON has no undefined, so a body without a return value answers "null", as does a value that
    // yields no JSON text.
    gchar* json = jsc_value_is_undefined(value) != FALSE ? nullptr : jsc_value_to_json(value, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", json == nullptr ? "null" : json));
    g_free(json);
    g_object_unref(value);
}

} // namespace

// Gives null when there is no session bus, so the caller must expect to run without automation.
std::unique_ptr<TestAutomation> TestAutomation::start(ViewLookup views)
{
    ErrorSlot error;
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) {
        return nullptr;
    }
    std::unique_ptr<TestAutomation> automation(new TestAutomation());
    automation->m_bus = std::move(bus);
    automation->m_views = std::move(views);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable{&TestAutomation::on_method, nullptr, nullptr, {}};
    automation->m_object =
        g_dbus_connection_register_object(automation->m_bus.get(), "/com/corvane/stable/TestAutomation",
                                          node->interfaces[0], &vtable, automation.get(), nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Requested after the object is registered, so a client that waits for the name finds the
    // object already there.
    automation->m_name = g_bus_own_name_on_connection(automation->m_bus.get(), "com.corvane.stable.TestAutomation",
                                                      G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    return automation;
}

TestAutomation::~TestAutomation()
{
    // The registration holds a plain pointer to this object, so it has to go before the object
    // does. An id of 0 means that step never succeeded and there is nothing to undo.
    if (m_name != 0) {
        g_bus_unown_name(m_name);
    }
    if (m_object != 0) {
        g_dbus_connection_unregister_object(m_bus.get(), m_object);
    }
}

void TestAutomation::on_method(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                               const gchar* /*interface*/, const gchar* /*method*/, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self_pointer)
{
    auto* self = static_cast<TestAutomation*>(self_pointer);
    const gchar* label = nullptr;
    const gchar* body = nullptr;
    // The "&s" format borrows both strings from the parameters, so they are not freed here.
    g_variant_get(parameters, "(&s&s)", &label, &body);
    WebKitWebView* view = self->m_views(label);
    if (view == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.corvane.stable.TestAutomation.NoWindow", label);
        return;
    }
    // The result of an async body is awaited, so a test can wait inside the page.
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                   &finish_evaluation, invocation);
}

} // namespace brenvik_hub::linux_shell
