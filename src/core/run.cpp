#include "core/run.hpp"

#include "core/autostart/startup.hpp"
#include "core/companion/answer.hpp"
#include "core/companion/launcher.hpp"
#include "core/companion/stop.hpp"
#include "core/data_dir.hpp"
#include "core/dispatcher.hpp"
#include "core/identity.hpp"
#include "core/setup_marker.hpp"
#include "core/setup_window.hpp"
#include "core/tray.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

namespace brenvik_hub {

Result<void> startup_hook(Hub& hub, AppShell& shell)
{
    if (auto tray = shell.create_tray_icon([&hub](const TrayEvent& event) { handle_tray_event(hub, event); }); !tray) {
        return tray;
    }
    for (const auto& window : windows) {
        if (shell.window_exists(window.label)) {
            shell.clear_border_colour(window.label);
        }
    }
    autostart_at_startup(hub);

    // Output of earlier runs never becomes a toast.
    if (const auto folder = hub_data_dir(shell)) {
        std::error_code error;
        const auto size = std::filesystem::file_size(*folder / companion_log_name, error);
        if (!error) {
            hub.state().log_offset.store(size);
        }
    }
    hub.start_watcher();

    if (const auto answer = probe_companion(hub.config().companion_port); answer.refusal) {
        std::cerr << "brenvik-hub: " << *answer.refusal << '\n';
    } else if (!answer.answered()) {
        if (auto started = start_companion(hub); !started) {
            // Also for the session's log: with the hub in the tray, nobody sees the popup's state.
            std::cerr << "brenvik-hub: the companion could not be started: " << started.error().message << '\n';
            if (auto recorded = hub.state().companion_error.lock()) {
                **recorded = started.error().message;
            }
        }
    }

    const auto& arguments = hub.config().arguments;
    const bool hidden = std::ranges::find(arguments, hidden_argument) != arguments.end();
    if (!hidden && is_first_run(shell)) {
        show_setup_window(shell);
    }
    return {};
}

void second_launch(Hub& hub, const std::vector<std::string>& /*arguments*/,
                   const std::filesystem::path& /*working_folder*/)
{
    // A second copy's arguments, "--hidden" included, change nothing here.
    Shell& shell = hub.shell();
    if (is_first_run(shell)) {
        show_setup_window(shell);
        return;
    }
    if (shell.window_exists(window_label::setup) && shell.is_visible(window_label::setup).value_or(false)) {
        shell.focus_window(window_label::setup);
        return;
    }
    // Without any tray icon, a launch from the desktop's application menu is the only way to the
    // controls.
    if (const auto area = shell.trayless_work_area(); area && shell.window_exists(window_label::tray_menu)) {
        open_tray_popup_in_corner(hub, *area);
    }
}

void window_event(Hub& hub, const WindowEvent& event)
{
    Shell& shell = hub.shell();
    switch (event.kind) {
    case WindowEventKind::CloseRequested:
        if (event.label == window_label::setup) {
            mark_setup_complete(shell);
        }
        shell.hide_window(event.label);
        break;
    case WindowEventKind::FocusLost:
        if (event.label == window_label::tray_menu) {
            shell.hide_window(event.label);
        }
        break;
    case WindowEventKind::Other:
        break;
    }
}

void exit_hook(Hub& hub)
{
    end_own_companion(hub);
}

int run_hub(ShellBuilder& builder, HubConfig config)
{
    // The hub is reached from handlers registered before it exists; they only run after build.
    std::unique_ptr<Hub> hub;

    if (builder.single_instance([&hub](const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
            second_launch(*hub, arguments, folder);
        }) == InstanceRole::HandedOver) {
        return 0;
    }
    auto autostart = builder.autostart({std::string(hidden_argument)});
    hub = std::make_unique<Hub>(*autostart, std::move(config));
    auto dispatcher = std::make_unique<Dispatcher>(*hub);
    builder.on_page_call(
        [&dispatcher](std::string_view name, const Json& arguments) { return dispatcher->dispatch(name, arguments); });
    AppShell* built_shell = nullptr;
    std::optional<std::string> startup_failure;
    builder.on_setup([&hub, &built_shell, &startup_failure]() -> Result<void> {
        auto result = startup_hook(*hub, *built_shell);
        if (!result) {
            startup_failure = result.error().message;
        }
        return result;
    });
    builder.on_window_event([&hub](const WindowEvent& event) { window_event(*hub, event); });

    auto shell = builder.build(windows);
    if (!shell) {
        std::cerr << "error while building Corvane: " << shell.error().message << '\n';
        return 1;
    }
    built_shell = shell->get();
    hub->attach(**shell);
    const int code = (*shell)->run([&hub] { exit_hook(*hub); });
    // Background work touches windows: it ends before the shell goes away.
    hub->stop_background();
    if (startup_failure) {
        std::cerr << "error while building Corvane: " << *startup_failure << '\n';
        return 1;
    }
    return code;
}

} // namespace brenvik_hub
