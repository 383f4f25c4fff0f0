#include "shell/linux/gtk_shell_builder.hpp"

#include "core/autostart/startup.hpp"
#include "shell/linux/app_icon.hpp"
#include "shell/linux/gtk_shell.hpp"
#include "shell/linux/paths.hpp"

#include <gtk/gtk.h>

#include <system_error>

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

void GtkShellBuilder::on_log(const LogSink& sink)
{
    m_log = sink;
}

Result<std::unique_ptr<AppShell>> GtkShellBuilder::build(std::span<const WindowConfig> windows)
{
    auto program_dir = executable_dir();
    if (!program_dir) {
        return fail(program_dir.error().message);
    }
    const std::filesystem::path module = *program_dir / web_pages_module_path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(module, error)) {
        return fail("The hub's web pages module is missing. Reinstall the hub.");
    }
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
    use_as_default_window_icon(application_icons());

    // Without a compositor an RGBA window shows garbage where the page is clear; there the
    // pages get an opaque background of their own base colour instead.
    GdkScreen* screen = gdk_screen_get_default();
    const bool transparent = gdk_screen_is_composited(screen) != FALSE && gdk_screen_get_rgba_visual(screen) != nullptr;
    auto shell = std::make_unique<GtkAppShell>(ShellParts{.ui = m_ui,
                                                          .web_pages_module = module,
                                                          .web_pages = {.ui = m_ui,
                                                                        .page_calls = m_page_calls,
                                                                        .content = &content::load,
                                                                        .data_dir = *data_dir,
                                                                        .cache_dir = user_cache_dir(),
                                                                        .page_modules_dir = *modules,
                                                                        .page_of = {},
                                                                        .log = m_log},
                                                          .setup = m_setup,
                                                          .window_events = m_window_events,
                                                          .icons = tray_icons(),
                                                          .transparent = transparent});
    for (const auto& window : windows) {
        shell->add_window(window);
    }

    m_instance.listen([this](const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                             const LaunchReply& reply) {
        if (m_second_launch) {
            m_second_launch(arguments, folder, reply);
        } else {
            reply({});
        }
    });
    return shell;
}

} // namespace brenvik_hub::linux_shell
