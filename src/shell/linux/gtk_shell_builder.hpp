#pragma once

#include "core/shell_builder.hpp"
#include "shell/linux/single_instance.hpp"
#include "shell/linux/ui_thread.hpp"

#include <string>
#include <vector>

namespace brenvik_hub::linux_shell {

// Assembles the GTK shell. Lives, like the UI thread it records, for the whole run.
class GtkShellBuilder final : public ShellBuilder {
public:
    // arguments: the command line without the program name; they are what a second copy
    // hands over.
    explicit GtkShellBuilder(std::vector<std::string> arguments);

    [[nodiscard]] InstanceRole single_instance(SecondLaunchHandler handler) override;
    [[nodiscard]] LaunchAnswer hand_over_answer() const override { return m_instance.answer(); }
    [[nodiscard]] std::unique_ptr<os::AutostartFacility> autostart(std::vector<std::string> arguments) override;
    void on_page_call(PageCallHandler handler) override;
    void on_setup(SetupHook hook) override;
    void on_window_event(WindowEventHandler handler) override;
    void on_log(const LogSink& sink) override;
    [[nodiscard]] Result<std::unique_ptr<AppShell>> build(std::span<const WindowConfig> windows) override;

    // True when this copy found a running hub but could not reach it.
    [[nodiscard]] bool hand_over_failed() const noexcept { return m_hand_over_failed; }

private:
    std::vector<std::string> m_arguments;
    UiThread m_ui;
    SingleInstance m_instance;
    SecondLaunchHandler m_second_launch;
    PageCallHandler m_page_calls;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    LogSink m_log;
    bool m_hand_over_failed = false;
};

} // namespace brenvik_hub::linux_shell
