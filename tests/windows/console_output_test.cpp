// What reaches a console from the hub's UTF-8 streams: whole characters as UTF-16, however the
// stream's writes split them, each line ending with CR LF.

#include "os/win32/text.hpp"
#include "shell/windows/console_output.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace brenvik_hub::windows_shell {
namespace {

// Each text is cut in two at every byte position, so the cut also falls inside multi-byte
// sequences: "ok " takes bytes 0 to 2 and the four-byte character bytes 3 to 6, so splits 4, 5 and
// 6 go through it.
TEST(ConsoleOutput, HandsOnWholeCharactersHoweverTheWritesSplitThem)
{
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"two-byte letters", "Служба-компаньон работает\n"},
        {"three-byte letters", "コンパニオンは実行中です\n"},
        {"right-to-left letters", "الخدمة المرافقة تعمل\n"},
        {"a four-byte character", "ok \xF0\x9F\x93\xA5 done\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t split = 1; split < c.text.size(); ++split) {
            std::vector<std::wstring> written;
            // The callback writes into the vector by reference, so the vector is declared first
            // and outlives the console. The stream is never flushed: the text must have arrived
            // once the second write returns.
            ConsoleOutput console([&](std::wstring_view text) { written.emplace_back(text); });
            std::ostream stream(&console);
            stream << c.text.substr(0, split);
            stream << c.text.substr(split);
            std::wstring whole;
            for (const auto& piece : written) {
                EXPECT_EQ(piece.find(L'\uFFFD'), std::wstring::npos) << "a character was cut at " << split;
                whole += piece;
            }
            std::wstring expected = os::win32::to_wide(c.text);
            // Each text has its one line feed at the end, so inserting before the last unit gives
            // CR LF.
            expected.insert(expected.size() - 1, 1, L'\r');
            EXPECT_EQ(whole, expected) << "split at " << split;
        }
    }
}

} // namespace
} // namespace brenvik_hub::windows_shell
