#pragma once

#include "core/identity.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"
#include "os/autostart.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brenvik_hub {

// A built shell: the windows exist (hidden, pages loading) and the event loop can run.
class AppShell : public Shell {
public:
    // Creates the tray icon with its click handler; called once by the start-up hook.
    [[nodiscard]] virtual Result<void> create_tray_icon(TrayHandler handler) = 0;
    // Runs the start-up hook, then the event loop; calls on_exit once when the loop is about to
    // end and returns the exit code.
    [[nodiscard]] virtual int run(ExitHook on_exit) = 0;
};

enum class InstanceRole { First, HandedOver };

// Assembles a platform shell in the order run() asks for.
class ShellBuilder {
public:
    ShellBuilder() = default;
    ShellBuilder(const ShellBuilder&) = delete;
    ShellBuilder& operator=(const ShellBuilder&) = delete;
    virtual ~ShellBuilder() = default;

    // Registered first: when another copy already runs, this hands our arguments and working
    // folder to it and answers HandedOver; the caller then ends with code 0.
    [[nodiscard]] virtual InstanceRole single_instance(SecondLaunchHandler handler) = 0;
    // After HandedOver: what the running copy answered (an error when it could not be reached).
    [[nodiscard]] virtual LaunchAnswer hand_over_answer() const { return {}; }
    [[nodiscard]] virtual std::unique_ptr<os::AutostartFacility> autostart(std::vector<std::string> arguments) = 0;
    virtual void on_page_call(PageCallHandler handler) = 0;
    virtual void on_setup(SetupHook hook) = 0;
    virtual void on_window_event(WindowEventHandler handler) = 0;
    // Where the shell reports what happens inside it (the tray icon's refusals and retries, the
    // web engine's failures and recoveries), one event at a time, to the hub's log.
    virtual void on_log(const LogSink& /*sink*/) {}
    // Creates the windows of `windows`, hidden, each loading its page from the built-in content.
    [[nodiscard]] virtual Result<std::unique_ptr<AppShell>> build(std::span<const WindowConfig> windows) = 0;
};

} // namespace brenvik_hub
