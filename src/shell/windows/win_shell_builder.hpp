#pragma once

#include "core/shell_builder.hpp"
#include "shell/windows/single_instance.hpp"
#include "shell/windows/ui_thread.hpp"

#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {

// Assembles the Win32 shell in the order run_hub asks for. Built on the thread that then runs
// the message loop.
class WinShellBuilder final : public ShellBuilder {
public:
    explicit WinShellBuilder(std::vector<std::string> arguments);

    [[nodiscard]] InstanceRole single_instance(SecondLaunchHandler handler) override;
    [[nodiscard]] std::unique_ptr<os::AutostartFacility> autostart(std::vector<std::string> arguments) override;
    void on_page_call(PageCallHandler handler) override;
    void on_setup(SetupHook hook) override;
    void on_window_event(WindowEventHandler handler) override;
    [[nodiscard]] Result<std::unique_ptr<AppShell>> build(std::span<const WindowConfig> windows) override;

    // A second copy whose running hub could not be reached ends with an error, not with 0.
    [[nodiscard]] bool hand_over_failed() const noexcept { return m_hand_over_failed; }

private:
    std::vector<std::string> m_arguments;
    UiThread m_ui;
    SingleInstance m_instance;
    SecondLaunchHandler m_second_launch;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    bool m_hand_over_failed = false;
};

} // namespace brenvik_hub::windows_shell
