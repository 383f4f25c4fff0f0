// brenvik-hub.exe: the hub on the Win32 shell. With --self-check it only checks what the core
// needs of this machine, prints what it found and succeeds when everything is in place;
// --probe-port N probes another port then. Every other option is the hub's command line.

#include "core/command_line/options.hpp"
#include "core/companion/probe.hpp"
#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/run.hpp"
#include "os/autostart.hpp"
#include "os/process.hpp"
#include "os/win32/text.hpp"
#include "shell/windows/console_output.hpp"
#include "shell/windows/folders.hpp"
#include "shell/windows/win_shell_builder.hpp"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace brenvik_hub;

void print(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The data folder exists and takes a file; the resource folder is known; the companion port
// answers or not (either is fine). Returns whether the machine can run the hub.
bool self_check(std::uint16_t probe_port)
{
    bool ok = true;
    if (auto data = windows_shell::app_data_dir()) {
        std::error_code error;
        std::filesystem::create_directories(*data, error);
        if (error || !std::filesystem::is_directory(*data, error)) {
            print(stderr, "data folder: cannot create " + data->string());
            ok = false;
        } else {
            print(stdout, "data folder: " + data->string());
        }
    } else {
        print(stderr, "data folder: " + data.error().message);
        ok = false;
    }
    if (auto resources = windows_shell::resource_dir()) {
        print(stdout, "resource folder: " + resources->string());
    } else {
        print(stderr, "resource folder: " + resources.error().message);
        ok = false;
    }
    if (auto executable = os::current_executable()) {
        auto autostart =
            os::make_autostart({std::string(identity::product_name), *executable, {std::string(hidden_argument)}});
        if (auto enabled = autostart->is_enabled()) {
            print(stdout, std::string("start with Windows: ") + (*enabled ? "on" : "off"));
        } else {
            print(stderr, "start with Windows: " + enabled.error());
        }
    }
    const bool answering = probe_health(probe_port).has_value();
    print(stdout, std::string("companion on port ") + std::to_string(probe_port) + ": " +
                      (answering ? "answering" : "not answering"));
    return ok;
}

// The executable is a GUI program, so it has no console of its own. A request from the command
// line prints into the console of the shell that started it; standard handles the starter gave
// (a pipe, a file) are kept. A plain launch never attaches: the hub would end with that console.
void attach_parent_console(const std::vector<std::string>& arguments)
{
    const auto line = parse_command_line(arguments);
    if (line && line->request == Request::Launch) {
        return;
    }
    const auto given = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
    };
    const bool out_given = given(STD_OUTPUT_HANDLE);
    const bool err_given = given(STD_ERROR_HANDLE);
    if ((out_given && err_given) || AttachConsole(ATTACH_PARENT_PROCESS) == FALSE) {
        return;
    }
    if (!out_given) {
        (void)std::freopen("CONOUT$", "w", stdout);
    }
    if (!err_given) {
        (void)std::freopen("CONOUT$", "w", stderr);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool check = false;
    std::uint16_t probe_port = companion_port;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view argument = argv[i];
        if (argument == L"--self-check") {
            check = true;
        } else if (argument == L"--probe-port" && i + 1 < argc) {
            const unsigned long port = std::wcstoul(argv[++i], nullptr, 10);
            probe_port = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : companion_port;
        }
    }
    if (check) {
        return self_check(probe_port) ? 0 : 1;
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(os::win32::to_utf8(argv[i]));
    }
    attach_parent_console(arguments);
    windows_shell::route_standard_streams_to_console();
    HubConfig config = default_config(arguments);
    windows_shell::WinShellBuilder builder(std::move(arguments));
    return run_hub(builder, std::move(config));
}
