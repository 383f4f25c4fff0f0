#include "shell/windows/win_shell_builder.hpp"

#include "core/autostart/startup.hpp"
#include "core/identity.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/web_engine.hpp"
#include "shell/windows/win_shell.hpp"

#include <objbase.h>

#include <filesystem>
#include <system_error>

namespace brenvik_hub::windows_shell {

// S_FALSE, for a thread already initialised in this mode, counts as success and needs its own
// CoUninitialize; a failed call must not be balanced by one.
ComApartment::ComApartment()
    : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
{
}

ComApartment::~ComApartment()
{
    if (m_initialised) {
        CoUninitialize();
    }
}

WinShellBuilder::WinShellBuilder(std::vector<std::string> arguments, ShellPlaces places)
    : m_arguments(std::move(arguments)), m_places(std::move(places)), m_instance(std::string(identity::identifier))
{
}

InstanceRole WinShellBuilder::single_instance(SecondLaunchHandler handler)
{
    m_second_launch = std::move(handler);
    if (!m_instance.another_runs()) {
        return InstanceRole::First;
    }
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    // An unreadable current folder is passed as empty text rather than stopping the hand-over. A
    // failed hand-over is only noted in the flag; the role stays HandedOver.
    if (!m_instance.hand_over(m_arguments, error ? std::string() : folder.string())) {
        m_hand_over_failed = true;
    }
    return InstanceRole::HandedOver;
}

LaunchAnswer WinShellBuilder::hand_over_answer() const
{
    if (m_hand_over_failed) {
        LaunchAnswer failed;
        failed.code = 1;
        failed.err = "brenvik-hub: the running hub does not answer.\n";
        return failed;
    }
    return m_instance.answer();
}

std::unique_ptr<os::AutostartFacility> WinShellBuilder::autostart(std::vector<std::string> arguments)
{
    return autostart_for_this_program(std::move(arguments));
}

void WinShellBuilder::on_page_call(PageCallHandler handler)
{
    m_page_calls = std::move(handler);
}

void WinShellBuilder::on_setup(SetupHook hook)
{
    m_setup = std::move(hook);
}

void WinShellBuilder::on_window_event(WindowEventHandler handler)
{
    m_window_events = std::move(handler);
}

void WinShellBuilder::on_log(const LogSink& sink)
{
    m_log = sink;
}

Result<std::unique_ptr<AppShell>> WinShellBuilder::build(std::span<const WindowConfig> windows)
{
    // A hub started from a console for --setup or --start-companion (which attached to it to
    // print) lets it go: the hub must not end with the console window, nor keep it open.
    FreeConsole();
    // Known before the windows are made: a window that hosts a page lets the desktop show through.
    std::unique_ptr<WebEngine> engine;
    auto loader_folder =
        m_places.loader_folder.empty() ? resource_dir() : Result<std::filesystem::path>(m_places.loader_folder);
    auto web_data =
        m_places.web_view_data.empty() ? web_view_data_dir() : Result<std::filesystem::path>(m_places.web_view_data);
    if (loader_folder && web_data) {
        if (auto made = WebEngine::create(*loader_folder, *web_data, m_places.engine_times)) {
            engine = std::move(*made);
        }
    }
    auto shell = std::make_unique<WinAppShell>(m_ui, std::move(m_setup), std::move(m_window_events),
                                               std::move(m_page_calls), std::move(engine), m_log);
    for (const auto& window : windows) {
        if (auto added = shell->add_window(window); !added) {
            return std::unexpected(added.error());
        }
    }
    shell->start_pages();
    m_instance.listen([this, running = shell.get()](const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& folder, const LaunchReply& reply) {
        // The shell lives as long as the loop that delivers these.
        running->second_launch();
        if (m_second_launch) {
            m_second_launch(arguments, folder, reply);
        } else {
            reply({});
        }
    });
    return shell;
}

} // namespace brenvik_hub::windows_shell
