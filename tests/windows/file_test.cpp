// The companion's log: appended by a child through two handles while the hub reads it, shared
// for deletion, never truncated.

#include "os/file.hpp"
#include "os/process.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace brenvik_hub::testing {
namespace {

std::string read_all(const os::File& file)
{
    std::string content;
    std::array<std::byte, 4096> buffer{};
    for (;;) {
        auto got = file.read_at(content.size(), buffer);
        if (!got || *got == 0) {
            return content;
        }
        content.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
}

TEST(CompanionLog, ChildAppendsThroughBothHandlesWhileTheHubReads)
{
    TempDir temp;
    const auto path = temp.path() / L"companion \u00e9.log";
    const std::string earlier = "[job 1] preparing an earlier run\n";
    ASSERT_TRUE(os::write_whole_file(path, earlier).has_value());

    auto output = os::open_for_shared_append(path);
    ASSERT_TRUE(output.has_value()) << output.error().text();
    auto error = os::duplicate(*output);
    ASSERT_TRUE(error.has_value()) << error.error().text();
    auto reader = os::open_for_shared_read(path);
    ASSERT_TRUE(reader.has_value()) << reader.error().text();

    constexpr int lines_written = 400;
    os::LaunchSpec spec;
    spec.program = child_program();
    spec.arguments = {"append", std::to_string(lines_written), "companion"};
    spec.standard_output = &*output;
    spec.standard_error = &*error;
    auto child = os::spawn(spec);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    // The hub keeps no handle once the child has its own.
    *output = os::File();
    *error = os::File();

    // Reading while the child writes sees a growing file, never a shorter one.
    std::uint64_t last_size = 0;
    while (!child->has_exited().value_or(true)) {
        auto size = reader->size();
        ASSERT_TRUE(size.has_value());
        EXPECT_GE(*size, last_size);
        last_size = *size;
    }
    child->wait();

    const std::string content = read_all(*reader);
    ASSERT_TRUE(content.starts_with(earlier));
    const auto lines = lines_of(content.substr(earlier.size()));
    // Two handles appending alternately: every line whole, none overwritten.
    std::set<std::string> seen(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(lines_written));
    for (int i = 0; i < lines_written; ++i) {
        EXPECT_TRUE(seen.contains("companion line " + std::to_string(i))) << i;
    }
    auto size = reader->size();
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, content.size());
}

TEST(CompanionLog, CanBeDeletedWhileOpen)
{
    TempDir temp;
    const auto path = temp.path() / "companion.log";
    auto log = os::open_for_shared_append(path);
    ASSERT_TRUE(log.has_value());
    auto reader = os::open_for_shared_read(path);
    ASSERT_TRUE(reader.has_value());
    EXPECT_TRUE(::DeleteFileW(path.c_str())) << ::GetLastError();
}

TEST(CompanionLog, ReadsAtAnOffsetAndAnswersZeroAtTheEnd)
{
    TempDir temp;
    const auto path = temp.path() / "companion.log";
    ASSERT_TRUE(os::write_whole_file(path, "0123456789").has_value());
    auto reader = os::open_for_shared_read(path);
    ASSERT_TRUE(reader.has_value());
    std::array<std::byte, 4> buffer{};
    auto got = reader->read_at(6, buffer);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(*got, 4U);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 4), "6789");
    for (const std::uint64_t offset : {10ULL, 11ULL, 1ULL << 40U}) {
        got = reader->read_at(offset, buffer);
        ASSERT_TRUE(got.has_value()) << offset;
        EXPECT_EQ(*got, 0U) << offset;
    }
}

TEST(CompanionLog, OpenForReadOfAMissingFileIsAnOsError)
{
    TempDir temp;
    auto reader = os::open_for_shared_read(temp.path() / "companion.log");
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(WriteWholeFile, ReplacesTheWholeContent)
{
    TempDir temp;
    const auto path = temp.path() / "autostart-disabled";
    ASSERT_TRUE(os::write_whole_file(path, "a much longer first content\n").has_value());
    ASSERT_TRUE(os::write_whole_file(path, "The user turned off Start with Windows.\n").has_value());
    EXPECT_EQ(read_file(path), "The user turned off Start with Windows.\n");
    // A folder of that name cannot be replaced by a file.
    std::filesystem::create_directory(temp.path() / "folder");
    EXPECT_FALSE(os::write_whole_file(temp.path() / "folder", "x").has_value());
}

} // namespace
} // namespace brenvik_hub::testing
