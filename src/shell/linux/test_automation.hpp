#pragma once

#include "shell/linux/glib_ptr.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string_view>

namespace brenvik_hub::linux_shell {

// Built only into test builds (BRENVIK_TEST_AUTOMATION): lets the end-to-end tests read and
// drive a window's page over the session bus, as WebDriver would. Name
// com.corvane.stable.TestAutomation, object /com/corvane/stable/TestAutomation, method
// Evaluate(label, body) runs body as an async function in that window's page and answers the
// JSON of its result.
class TestAutomation {
public:
    using ViewLookup = std::function<WebKitWebView*(std::string_view label)>;

    [[nodiscard]] static std::unique_ptr<TestAutomation> start(ViewLookup views);
    TestAutomation(const TestAutomation&) = delete;
    TestAutomation& operator=(const TestAutomation&) = delete;
    ~TestAutomation();

private:
    TestAutomation() = default;
    static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    GObjectPtr<GDBusConnection> m_bus;
    guint m_object = 0;
    guint m_name = 0;
    ViewLookup m_views;
};

} // namespace brenvik_hub::linux_shell
