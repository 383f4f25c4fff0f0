#include "core/run.hpp"

#include "core/autostart/startup.hpp"
#include "core/command_line/answers.hpp"
#include "core/command_line/options.hpp"
#include "core/companion/answer.hpp"
#include "core/companion/launcher.hpp"
#include "core/companion/stop.hpp"
#include "core/data_dir.hpp"
#include "core/dispatcher.hpp"
#include "core/identity.hpp"
#include "core/log/events.hpp"
#include "core/setup_marker.hpp"
#include "core/setup_window.hpp"
#include "core/texts/replies.hpp"
#include "core/texts/texts.hpp"
#include "core/tray.hpp"
#include "os/system_version.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

namespace brenvik_hub {

Result<void> startup_hook(Hub& hub, AppShell& shell)
{
    const auto& arguments = hub.config().arguments;
    const bool hidden = std::ranges::find(arguments, hidden_argument) != arguments.end();
    if (const auto folder = hub_data_dir(shell)) {
        hub.log().open(*folder);
    }
    hub.log().write(log_event::start(os::system_description(), shell.web_engine_version(), hidden));

    if (auto tray = shell.create_tray_icon([&hub](const TrayEvent& event) { handle_tray_event(hub, event); }); !tray) {
        hub.log().write(log_event::tray_failed(tray.error().message));
        return tray;
    }
    hub.log().write(log_event::tray_registered());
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
        hub.log().write(log_event::foreign_owner(*answer.refusal));
    } else if (!answer.answered()) {
        if (auto started = start_companion(hub); !started) {
            // Also for the session's log: with the hub in the tray, nobody sees the popup's state.
            std::cerr << "brenvik-hub: the companion could not be started: " << started.error().message << '\n';
            hub.log().write(log_event::companion_launch_failed(started.error().message));
            if (auto recorded = hub.state().companion_error.lock()) {
                **recorded = started.error().message;
            }
        }
    }

    // --setup at a start shows the window whatever the first-run marker says.
    const auto line = parse_command_line(arguments);
    const bool asked = line && line->request == Request::Setup;
    if (asked || (!hidden && is_first_run(shell))) {
        show_setup_window(shell);
    }
    return {};
}

void answer_second_launch(Hub& hub, const std::vector<std::string>& arguments,
                          const std::filesystem::path& working_folder, const LaunchReply& reply)
{
    const auto line = parse_command_line(arguments);
    if (!line) {
        // The second copy checks its arguments before it hands over; this is another program.
        reply(answer_error(line.error().message, 2));
        return;
    }
    if (!is_handed_over_request(line->request)) {
        second_launch(hub, arguments, working_folder);
        reply({});
        return;
    }
    // A failed body is logged by the dispatcher, as for the pages.
    hub.requests().post([&hub, request = *line, reply] { reply(answer_in_hub(hub, request)); });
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
    hub.note_end();
}

namespace {

void print_answer(const LaunchAnswer& answer)
{
    std::cout << answer.out << std::flush;
    std::cerr << answer.err << std::flush;
}

} // namespace

int run_hub(ShellBuilder& builder, HubConfig config)
{
    // Before any text is made: the usage, a wrong argument's message, what this copy prints and
    // everything the hub shows.
    texts::choose_texts(builder.user_languages());

    const auto line = parse_command_line(config.arguments);
    if (!line) {
        std::cerr << identity::executable_name << ": " << line.error().message << "\n\n" << usage_text();
        return 2;
    }
    if (line->request == Request::Version || line->request == Request::Help) {
        const auto answer = answer_without_hub(*line, config.companion_port);
        print_answer(answer);
        return answer.code;
    }
    // The hub is reached from handlers registered before it exists; they only run after build.
    std::unique_ptr<Hub> hub;

    if (builder.single_instance([&hub](const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                                       const LaunchReply& reply) {
            answer_second_launch(*hub, arguments, folder, reply);
        }) == InstanceRole::HandedOver) {
        const auto answer = builder.hand_over_answer();
        print_answer(answer);
        return answer.code;
    }
    if (!starts_hub(line->request)) {
        const auto answer = answer_without_hub(*line, config.companion_port);
        print_answer(answer);
        return answer.code;
    }
    auto autostart = builder.autostart({std::string(hidden_argument)});
    hub = std::make_unique<Hub>(*autostart, std::move(config));
    auto dispatcher = std::make_unique<Dispatcher>(*hub);
    builder.on_page_call([&dispatcher](std::string_view name, const Json& arguments) -> std::optional<Reply> {
        auto reply = dispatcher->dispatch(name, arguments);
        if (!reply) {
            return reply;
        }
        return texts::localized(std::move(*reply));
    });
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
    builder.on_log([&hub](std::string_view event) {
        if (hub) {
            hub->log().write(event);
        }
    });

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
