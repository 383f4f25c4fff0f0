// The least a GTK program with WebKitGTK pages can cost: one web context, three related views
// in hidden windows, each with a one-line page, and the same rendering choices as the hub
// (software rendering, no GL driver in the UI process, GDK's GL off). shell_bench.py measures
// it beside the hub, so the hub's own share of its memory can be told from the engine's.
#include "shell/linux/ui_process_egl.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int page_count = 3;
int loaded = 0;

// Says "ready" once every page has finished loading, so the measurement starts from there.
void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer /*unused*/)
{
    if (event == WEBKIT_LOAD_FINISHED && ++loaded == page_count) {
        std::puts("ready");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // What loading the engine's libraries costs before any code of a program runs: the time on
    // the monotonic clock at entry, for the bench to compare with the moment it started us.
    if (argc > 1 && std::strcmp(argv[1], "--print-main-time") == 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
        return 0;
    }
    brenvik_hub::linux_shell::hide_egl_from_ui_process();
    g_setenv("GDK_GL", "disable", FALSE);
    if (gtk_init_check(&argc, &argv) == FALSE) {
        std::fputs("webkit_floor: cannot open the display\n", stderr);
        return 1;
    }
    WebKitWebContext* context = webkit_web_context_new();
    brenvik_hub::linux_shell::restore_egl_for_children();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GtkWidget* first = nullptr;
    for (int index = 0; index < page_count; ++index) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* view =
            first == nullptr
                ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings", settings, nullptr));
        if (first == nullptr) {
            first = view;
        }
        gtk_container_add(GTK_CONTAINER(window), view);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>page</p>", nullptr);
        gtk_widget_realize(window);
    }
    gtk_main();
    return 0;
}
