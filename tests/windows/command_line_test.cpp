// Arguments reach a child as exactly the texts the hub meant: quoted by the rules that both
// CommandLineToArgvW and the C runtime apply, checked by parsing and by a real child.

#include "os/file.hpp"
#include "os/process.hpp"
#include "os/win32/command_line.hpp"
#include "os/win32/text.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace brenvik_hub::testing {
namespace {

using os::win32::build_command_line;
using os::win32::to_utf8;

// Texts that need each of the rules: blanks, tabs, quotes, backslashes before quotes and at the
// end, the empty text, and characters beyond ASCII.
const std::array<std::wstring, 22> awkward_arguments{
    L"plain",
    L"two words",
    L"",
    L" ",
    L"tab\there",
    L"line\nbreak",
    L"say \"hi\"",
    L"\"",
    L"\"\"",
    L"ends with backslash\\",
    L"C:\\Program Files\\Corvane Stable\\",
    L"\\\\server\\share\\folder with blank\\",
    L"back\\\\\"quote",
    L"\\\"",
    L"\\",
    L"a\\\\b",
    L"C:\\Users\\Zo\u00eb \u00c5berg\\Downloads",
    L"about:debugging#/runtime/this-firefox",
    L"\u65e5\u672c\u8a9e \u2713",
    L"--hidden",
    L"trailing blank ",
    L"\\\\\"\\\\",
};

class ArgumentQuoting : public ::testing::TestWithParam<std::wstring> {};

TEST_P(ArgumentQuoting, SurvivesCommandLineToArgvW)
{
    const std::vector<std::wstring> arguments{GetParam(), L"after"};
    const std::wstring line = build_command_line(L"C:\\Program Files\\Hub\\program.exe", arguments);
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(count, 3) << to_utf8(line);
    EXPECT_EQ(std::wstring(parsed[0]), L"C:\\Program Files\\Hub\\program.exe");
    EXPECT_EQ(std::wstring(parsed[1]), GetParam()) << to_utf8(line);
    EXPECT_EQ(std::wstring(parsed[2]), L"after");
    ::LocalFree(static_cast<void*>(parsed));
}

INSTANTIATE_TEST_SUITE_P(Awkward, ArgumentQuoting, ::testing::ValuesIn(awkward_arguments));

TEST(ArgumentQuoting, QuotesOnlyWhereNeeded)
{
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    };
    const std::array<Case, 5> cases{{
        {L"--hidden", L"--hidden"},
        {L"", L"\"\""},
        {L"a b\\", L"\"a b\\\\\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"C:\\a\\b", L"C:\\a\\b"},
    }};
    for (const auto& [argument, quoted] : cases) {
        std::wstring line;
        os::win32::append_quoted_argument(line, argument);
        EXPECT_EQ(line, quoted) << to_utf8(argument);
    }
}

// What a real child reads, by the C runtime's parser and by CommandLineToArgvW.
TEST(ArgumentQuoting, RealChildReadsEveryArgumentUnchanged)
{
    TempDir temp;
    const auto output_path = temp.path() / "arguments.txt";
    auto output = os::open_for_shared_append(output_path);
    ASSERT_TRUE(output.has_value());

    os::LaunchSpec spec;
    spec.program = child_program();
    spec.arguments.emplace_back("args");
    for (const auto& argument : awkward_arguments) {
        spec.arguments.push_back(to_utf8(argument));
    }
    spec.standard_output = &*output;
    spec.standard_error = &*output;
    auto child = os::spawn(spec);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    child->wait();

    const auto lines = lines_of(read_file(output_path));
    const std::size_t count = awkward_arguments.size();
    ASSERT_EQ(lines.size(), 2 * (count + 1)) << read_file(output_path);
    EXPECT_EQ(lines[0], "crt " + std::to_string(count));
    EXPECT_EQ(lines[count + 1], "shell " + std::to_string(count));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(unhex(lines[1 + i]), to_utf8(awkward_arguments.at(i))) << "C runtime, argument " << i;
        EXPECT_EQ(unhex(lines[count + 2 + i]), to_utf8(awkward_arguments.at(i)))
            << "CommandLineToArgvW, argument " << i;
    }
}

} // namespace
} // namespace brenvik_hub::testing
