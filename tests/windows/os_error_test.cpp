// System errors read "<system message> (os error N)" on one line.

#include "os/os_error.hpp"
#include "os/win32/text.hpp"

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>

namespace brenvik_hub::testing {
namespace {

class OsErrorText : public ::testing::TestWithParam<long> {};

TEST_P(OsErrorText, IsTheSystemMessageThenTheCode)
{
    const long code = GetParam();
    const std::string text = os::OsError{code}.text();
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(message.back(), ' ');
    // The message is the system's own, converted from UTF-16 without loss.
    wchar_t* raw = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    if (length > 0) {
        EXPECT_TRUE(os::win32::to_utf8(raw).starts_with(message)) << text;
        ::LocalFree(raw);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, OsErrorText,
                         ::testing::Values(ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                                           WSAECONNREFUSED, WSAETIMEDOUT));

TEST(OsErrorText, UnknownCodeStillNamesTheCode)
{
    const std::string text = os::OsError{0x2FFFFFFF}.text();
    EXPECT_TRUE(text.ends_with(" (os error 805306367)")) << text;
    EXPECT_GT(text.size(), std::string(" (os error 805306367)").size());
}

TEST(OsErrorText, LastErrorIsTheThreadsLastError)
{
    ::SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(os::last_os_error().code, ERROR_ACCESS_DENIED);
}

} // namespace
} // namespace brenvik_hub::testing
