#include "shell/windows/win_shell_builder.hpp"

#include "core/autostart/startup.hpp"
#include "core/identity.hpp"
#include "shell/windows/win_shell.hpp"

#include <filesystem>
#include <system_error>

namespace brenvik_hub::windows_shell {

WinShellBuilder::WinShellBuilder(std::vector<std::string> arguments)
    : m_arguments(std::move(arguments)), m_instance(std::string(identity::identifier))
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
    if (!m_instance.hand_over(m_arguments, error ? std::string() : folder.string())) {
        m_hand_over_failed = true;
    }
    return InstanceRole::HandedOver;
}

std::unique_ptr<os::AutostartFacility> WinShellBuilder::autostart(std::vector<std::string> arguments)
{
    return autostart_for_this_program(std::move(arguments));
}

void WinShellBuilder::on_page_call(PageCallHandler /*handler*/)
{
    // No page runs in the windows until the system web view is hosted, so no call ever comes.
}

void WinShellBuilder::on_setup(SetupHook hook)
{
    m_setup = std::move(hook);
}

void WinShellBuilder::on_window_event(WindowEventHandler handler)
{
    m_window_events = std::move(handler);
}

Result<std::unique_ptr<AppShell>> WinShellBuilder::build(std::span<const WindowConfig> windows)
{
    auto shell = std::make_unique<WinAppShell>(m_ui, std::move(m_setup), std::move(m_window_events));
    for (const auto& window : windows) {
        if (auto added = shell->add_window(window); !added) {
            return std::unexpected(added.error());
        }
    }
    m_instance.listen([this](const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
        if (m_second_launch) {
            m_second_launch(arguments, folder);
        }
    });
    return shell;
}

} // namespace brenvik_hub::windows_shell
