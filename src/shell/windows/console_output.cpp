#include "shell/windows/console_output.hpp"

#include "os/win32/text.hpp"

#include <io.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>

namespace brenvik_hub::windows_shell {
namespace {

// How many bytes at the end of text start a UTF-8 sequence that is not complete yet.
std::size_t incomplete_tail(std::string_view text)
{
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0U) != 0x80U) {
            const std::size_t length = byte >= 0xF0U ? 4 : byte >= 0xE0U ? 3 : byte >= 0xC0U ? 2 : 1;
            return length > back ? back : 0;
        }
    }
    return 0;
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
}

} // namespace

ConsoleOutput::ConsoleOutput(WideSink wide) : m_wide(std::move(wide))
{
}

ConsoleOutput ConsoleOutput::for_console(HANDLE console)
{
    return ConsoleOutput([console](std::wstring_view text) {
        DWORD written = 0;
        WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    });
}

ConsoleOutput::int_type ConsoleOutput::overflow(int_type character)
{
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
        m_pending.push_back(traits_type::to_char_type(character));
        hand_on(false);
    }
    return traits_type::not_eof(character);
}

std::streamsize ConsoleOutput::xsputn(const char* text, std::streamsize count)
{
    m_pending.append(text, static_cast<std::size_t>(count));
    hand_on(false);
    return count;
}

int ConsoleOutput::sync()
{
    hand_on(true);
    return 0;
}

void ConsoleOutput::hand_on(bool all)
{
    const std::size_t kept = all ? 0 : incomplete_tail(m_pending);
    const std::string_view ready = std::string_view(m_pending).substr(0, m_pending.size() - kept);
    if (!ready.empty()) {
        // Lines end with CR LF, as the C runtime's text mode writes them to a pipe or a file.
        std::wstring text;
        for (const wchar_t unit : os::win32::to_wide(ready)) {
            if (unit == L'\n' && !m_after_return) {
                text.push_back(L'\r');
            }
            text.push_back(unit);
            m_after_return = unit == L'\r';
        }
        m_wide(text);
    }
    m_pending.erase(0, ready.size());
}

void route_standard_streams_to_console()
{
    // Kept for the life of the process: the streams write through them until its end.
    static std::unique_ptr<ConsoleOutput> out;
    static std::unique_ptr<ConsoleOutput> err;
    // The handles behind the C runtime's streams: after a reopen on CONOUT$ the process's standard
    // handles may still be empty.
    const auto handle_of = [](std::FILE* stream) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the runtime hands the OS handle over as an integer
        return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    };
    if (const HANDLE handle = handle_of(stdout); is_console(handle)) {
        out = std::make_unique<ConsoleOutput>(ConsoleOutput::for_console(handle));
        std::cout.rdbuf(out.get());
    }
    if (const HANDLE handle = handle_of(stderr); is_console(handle)) {
        err = std::make_unique<ConsoleOutput>(ConsoleOutput::for_console(handle));
        std::cerr.rdbuf(err.get());
    }
}

} // namespace brenvik_hub::windows_shell
