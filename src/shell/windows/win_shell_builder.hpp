#pragma once

#include "core/shell_builder.hpp"
#include "shell/windows/single_instance.hpp"
#include "shell/windows/ui_thread.hpp"
#include "shell/windows/web_engine.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {

// Where the shell finds what it loads; the defaults are those of an installed hub.
struct ShellPlaces {
    // The folder of WebView2Loader.dll; empty: the executable's folder.
    std::filesystem::path loader_folder;
    // The web view's data; empty: web_view_data_dir().
    std::filesystem::path web_view_data;
    // The web engine's pauses and limits.
    EngineTimes engine_times;
};

// Keeps COM initialised for the web view on the thread that builds and runs the shell.
class ComApartment {
public:
    ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ComApartment(ComApartment&&) = delete;
    ComApartment& operator=(ComApartment&&) = delete;
    ~ComApartment();

private:
    bool m_initialised = false;
};

// Assembles the Win32 shell in the order run_hub asks for. Built on the thread that then runs
// the message loop.
class WinShellBuilder final : public ShellBuilder {
public:
    explicit WinShellBuilder(std::vector<std::string> arguments, ShellPlaces places = {});

    [[nodiscard]] InstanceRole single_instance(SecondLaunchHandler handler) override;
    [[nodiscard]] LaunchAnswer hand_over_answer() const override;
    [[nodiscard]] std::unique_ptr<os::AutostartFacility> autostart(std::vector<std::string> arguments) override;
    void on_page_call(PageCallHandler handler) override;
    void on_setup(SetupHook hook) override;
    void on_window_event(WindowEventHandler handler) override;
    void on_log(const LogSink& sink) override;
    [[nodiscard]] Result<std::unique_ptr<AppShell>> build(std::span<const WindowConfig> windows) override;

    // A second copy whose running hub could not be reached ends with an error, not with 0.
    [[nodiscard]] bool hand_over_failed() const noexcept { return m_hand_over_failed; }

private:
    std::vector<std::string> m_arguments;
    ShellPlaces m_places;
    ComApartment m_com;
    UiThread m_ui;
    SingleInstance m_instance;
    SecondLaunchHandler m_second_launch;
    SetupHook m_setup;
    WindowEventHandler m_window_events;
    PageCallHandler m_page_calls;
    LogSink m_log;
    bool m_hand_over_failed = false;
};

} // namespace brenvik_hub::windows_shell
