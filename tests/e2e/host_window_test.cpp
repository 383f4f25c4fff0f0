// The hub's windows on a real X display (the test command runs this under xvfb-run): what a
// window holds after months of being shown and hidden.

#include "core/identity.hpp"
#include "shell/linux/host_window.hpp"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

namespace brenvik_hub::linux_shell {
namespace {

void settle()
{
    while (gtk_events_pending() != FALSE) {
        gtk_main_iteration();
    }
}

// Handlers still armed on the window's "destroy" that belong to the toolkit's accessibility root.
guint root_destroy_handlers(GtkWindow* window, AtkObject* root)
{
    const guint destroy = g_signal_lookup("destroy", GTK_TYPE_WIDGET);
    const auto match =
        static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA | G_SIGNAL_MATCH_UNBLOCKED);
    guint count = 0;
    while (const gulong handler = g_signal_handler_find(window, match, destroy, 0, nullptr, nullptr, root)) {
        g_signal_handler_block(window, handler);
        ++count;
    }
    return count;
}

TEST(HostWindow, ShownAndHiddenAgainAndAgainGathersNoAccessibilityHandlers)
{
    ASSERT_NE(gtk_init_check(nullptr, nullptr), FALSE) << "no X display";
    // Asked for once, the root follows every toplevel from then on, as with a screen reader.
    AtkObject* root = atk_get_root();
    ASSERT_NE(root, nullptr);
    for (const WindowConfig& config : windows) {
        SCOPED_TRACE(config.label);
        HostWindow window(config, false, [](const WindowEvent&) {});
        constexpr int openings = 20;
        for (int opening = 0; opening < openings; ++opening) {
            window.show();
            settle();
            window.hide();
            settle();
        }
        EXPECT_EQ(root_destroy_handlers(window.window(), root), 0U);
    }
}

} // namespace
} // namespace brenvik_hub::linux_shell
