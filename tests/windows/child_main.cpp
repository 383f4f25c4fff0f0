// A child process for the Windows tests. The first argument picks what it does:
//   args ...          prints every argument as the C runtime and CommandLineToArgvW see them
//   env NAME ...      prints each variable's value (or that it is unset)
//   cwd               prints the current folder
//   handle VALUE      prints whether that handle value is open in this process
//   stdin             prints how many bytes standard input holds
//   append COUNT TAG  writes COUNT lines alternately to standard output and standard error
//   tree              starts a sleeping copy of itself, prints its process id, then sleeps
//   sleep             sleeps (at most two minutes, so a failed test leaves nothing behind)
//   server/server.js  stands in for the companion (started as <bundle>\node.exe server/server.js):
//                     appends its process id to companion.pid in its working folder, then sleeps;
//                     with a file named chatter there it prints a download line every 20 ms
//   <anything else>   taken as a file path: writes the argument count and the arguments there
// Texts are printed as hex of their UTF-8 bytes, so blanks, quotes and line breaks stay visible.

#include "os/win32/text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using brenvik_hub::os::win32::to_utf8;

void write_to(HANDLE target, std::string_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            return;
        }
        text.remove_prefix(written);
    }
}

void say(std::string_view text)
{
    write_to(::GetStdHandle(STD_OUTPUT_HANDLE), std::string(text) + "\n");
}

std::string hex(std::wstring_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : to_utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4U]);
        out.push_back(digits[byte & 0xFU]);
    }
    return out;
}

int print_arguments(int argc, wchar_t** argv)
{
    say("crt " + std::to_string(argc - 2));
    for (int i = 2; i < argc; ++i) {
        say(hex(argv[i]));
    }
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    say("shell " + std::to_string(count - 2));
    for (int i = 2; i < count; ++i) {
        say(hex(parsed[i]));
    }
    ::LocalFree(static_cast<void*>(parsed));
    return 0;
}

int print_environment(int argc, wchar_t** argv)
{
    for (int i = 2; i < argc; ++i) {
        std::wstring value(32767, L'\0');
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(argv[i], value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            say("unset");
        } else {
            value.resize(length);
            say(hex(value));
        }
    }
    return 0;
}

int print_folder()
{
    std::wstring folder(32767, L'\0');
    folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    say(hex(folder));
    return 0;
}

int print_handle(const wchar_t* value)
{
    const auto number = static_cast<std::uintptr_t>(std::wcstoull(value, nullptr, 10));
    DWORD flags = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the parent passes the handle's value as a number
    say(::GetHandleInformation(reinterpret_cast<HANDLE>(number), &flags) ? "open" : "closed");
    return 0;
}

int print_input_size()
{
    std::size_t total = 0;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        total += got;
    }
    say("stdin " + std::to_string(total));
    return 0;
}

int append_lines(const wchar_t* count_text, const wchar_t* tag)
{
    const long count = std::wcstol(count_text, nullptr, 10);
    const std::string name = to_utf8(tag);
    for (long i = 0; i < count; ++i) {
        const HANDLE target = ::GetStdHandle(i % 2 == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        write_to(target, name + " line " + std::to_string(i) + "\n");
    }
    return 0;
}

int start_tree()
{
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring command_line = L"\"" + self + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &information)) {
        say("failed");
        return 1;
    }
    ::CloseHandle(information.hThread);
    ::CloseHandle(information.hProcess);
    say("grandchild " + std::to_string(information.dwProcessId));
    ::Sleep(120000);
    return 0;
}

int stand_in_for_the_companion()
{
    // Appended, so that a test can count the companions started since it removed the file.
    const HANDLE file = ::CreateFileW(L"companion.pid", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    write_to(file, std::to_string(::GetCurrentProcessId()) + "\n");
    ::CloseHandle(file);
    if (::GetFileAttributesW(L"chatter") == INVALID_FILE_ATTRIBUTES) {
        ::Sleep(120000);
        return 0;
    }
    for (int job = 1; job <= 6000; ++job) {
        say("[job " + std::to_string(job) + "] preparing clip");
        ::Sleep(20);
    }
    return 0;
}

int write_report(int argc, wchar_t** argv)
{
    const HANDLE file =
        ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    std::string report = std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i) {
        report += hex(argv[i]) + "\n";
    }
    write_to(file, report);
    ::CloseHandle(file);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        return 2;
    }
    const std::wstring_view mode = argv[1];
    if (mode == L"args") {
        return print_arguments(argc, argv);
    }
    if (mode == L"server/server.js") {
        return stand_in_for_the_companion();
    }
    if (mode == L"env") {
        return print_environment(argc, argv);
    }
    if (mode == L"cwd") {
        return print_folder();
    }
    if (mode == L"handle" && argc > 2) {
        return print_handle(argv[2]);
    }
    if (mode == L"stdin") {
        return print_input_size();
    }
    if (mode == L"append" && argc > 3) {
        return append_lines(argv[2], argv[3]);
    }
    if (mode == L"tree") {
        return start_tree();
    }
    if (mode == L"sleep") {
        ::Sleep(120000);
        return 0;
    }
    return write_report(argc, argv);
}
