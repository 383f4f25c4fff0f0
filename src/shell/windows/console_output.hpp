#pragma once

#include <windows.h>

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace brenvik_hub::windows_shell {

// The hub's texts are UTF-8, but a console shows bytes in its own code page, so Russian, Japanese
// or Arabic answers would come out garbled. A stream that writes to a console hands its text on
// as UTF-16 (WriteConsoleW), which shows whatever the console's code page; a pipe or a file keeps
// the UTF-8 bytes of the ordinary stream. A character split between two writes waits for its last
// bytes.
class ConsoleOutput final : public std::streambuf {
public:
    using WideSink = std::function<void(std::wstring_view)>;

    explicit ConsoleOutput(WideSink wide);
    // Writes to a console handle.
    [[nodiscard]] static ConsoleOutput for_console(HANDLE console);

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void hand_on(bool all);

    WideSink m_wide;
    bool m_after_return = false;
    std::string m_pending;
};

// Points std::cout and std::cerr at their consoles in UTF-16 where the C runtime's stdout and
// stderr are consoles; called once those are in place (after attaching to the parent's console).
void route_standard_streams_to_console();

} // namespace brenvik_hub::windows_shell
