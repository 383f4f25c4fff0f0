#include "shell/linux/gtk_shell_builder.hpp"

#include "core/autostart/startup.hpp"
#include "shell/common/bridge_script.hpp"
#include "shell/linux/app_icon.hpp"
#include "shell/linux/gtk_shell.hpp"
#include "shell/linux/paths.hpp"
#include "shell/linux/ui_process_egl.hpp"

#include <gtk/gtk.h>

#ifdef BRENVIK_TEST_AUTOMATION
#include "shell/linux/test_automation.hpp"
#endif

namespace brenvik_hub::linux_shell {

GtkShellBuilder::GtkShellBuilder(std::vector<std::string> arguments) : m_arguments(std::move(arguments))
{
}

InstanceRole GtkShellBuilder::single_instance(SecondLaunchHandler handler)
{
    m_second_launch = std::move(handler);
    switch (m_instance.claim(m_arguments)) {
    case SingleInstance::Role::First:
        return InstanceRole::First;
    case SingleInstance::Role::HandedOver:
        return InstanceRole::HandedOver;
    case SingleInstance::Role::HandOverFailed:
        m_hand_over_failed = true;
        return InstanceRole::HandedOver;
    }
    return InstanceRole::First;
}

std::unique_ptr<os::AutostartFacility> GtkShellBuilder::autostart(std::vector<std::string> arguments)
{
    return autostart_for_this_program(std::move(arguments));
}

void GtkShellBuilder::on_page_call(PageCallHandler handler)
{
    m_page_calls = std::move(handler);
}

void GtkShellBuilder::on_setup(SetupHook hook)
{
    m_setup = std::move(hook);
}

void GtkShellBuilder::on_window_event(WindowEventHandler handler)
{
    m_window_events = std::move(handler);
}

Result<std::unique_ptr<AppShell>> GtkShellBuilder::build(std::span<const WindowConfig> windows)
{
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return fail("cannot open the X display; set DISPLAY (on Wayland, XWayland must be available)");
    }
    auto data_dir = user_data_dir();
    if (!data_dir) {
        return fail(data_dir.error().message);
    }
    auto modules = page_modules_dir();
    if (!modules) {
        return fail(modules.error().message);
    }
    auto engine = WebEngine::create(*data_dir, user_cache_dir(), *modules);
    // The context has made its one EGL attempt, or failed before it; web processes started from
    // here on need EGL, and nothing else the hub starts should inherit the hidden vendors.
    restore_egl_for_children();
    if (!engine) {
        return fail(engine.error().message);
    }
    std::string script = shell_common::bridge_script(shell_common::Transport::WebKit);
    auto icons = application_icons();
    use_as_default_window_icon(icons);

    auto bridge = std::make_unique<Bridge>(m_ui);
    bridge->set_handler(m_page_calls);
    bridge->attach((*engine)->context());
    auto shell = std::make_unique<GtkAppShell>(ShellParts{m_ui, std::move(*engine), std::move(bridge), m_setup,
                                                          m_window_events, std::move(icons), std::move(script)});

    // Without a compositor an RGBA window shows garbage where the page is clear; there the
    // pages get an opaque background of their own base colour instead.
    GdkScreen* screen = gdk_screen_get_default();
    const bool transparent = gdk_screen_is_composited(screen) != FALSE && gdk_screen_get_rgba_visual(screen) != nullptr;
    for (const auto& window : windows) {
        shell->add_window(window, transparent);
    }

#ifdef BRENVIK_TEST_AUTOMATION
    GtkAppShell* built = shell.get();
    shell->keep(TestAutomation::start([built](std::string_view label) { return built->page_of(label); }));
#endif

    m_instance.listen([this](const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
        if (m_second_launch) {
            m_second_launch(arguments, folder);
        }
    });
    return shell;
}

} // namespace brenvik_hub::linux_shell
