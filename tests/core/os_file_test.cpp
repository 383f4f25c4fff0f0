/*
 * Exercises the file layer on real files: appending through shared handles, reading at offsets,
 * moving handle ownership and replacing a whole file. Tests open handles through the os functions,
 * then check them from outside, with raw POSIX calls, plain streams or the fixture's read_file.
 * Each test that touches files makes its own TempDir, so none depends on another's files. Failures
 * are compared by errno value.
 */
#include "core/fixtures/companion_support.hpp"
#include "os/file.hpp"
#include "os/os_error.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace brenvik_hub {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Uses raw write so that where the bytes land depends on the handle alone. A short write counts as
// a failure too; the assertion then leaves only this helper, not the calling test.
void write_through(const os::File& file, std::string_view text)
{
    ASSERT_EQ(::write(static_cast<int>(file.native()), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Reads from offset until a read returns zero bytes, which stands for the end of the file. From
// offset 0, a 16-byte file takes reads of 7, 7, 2 and then 0 bytes. A failed read marks the test
// as failed and returns the text gathered so far.
std::string read_all_at(const os::File& file, std::uint64_t offset)
{
    std::string text;
    std::array<std::byte, 7> buffer{}; // small on purpose: reads span several calls
    for (;;) {
        const auto got = file.read_at(offset, buffer);
        EXPECT_TRUE(got.has_value());
        if (!got || *got == 0) {
            return text;
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        text.append(reinterpret_cast<const char*>(buffer.data()), *got);
        offset += *got;
    }
}

TEST(OsError, ReadsAsSystemMessageWithCode)
{
    EXPECT_EQ(os::OsError{ENOENT}.text(), "No such file or directory (os error 2)");
    EXPECT_EQ(os::OsError{EACCES}.text(), "Permission denied (os error 13)");
}

TEST(SharedAppend, KeepsContentAndBothHandlesWriteAtTheEnd)
{
    TempDir temp;
    const auto path = temp.path() / "companion.log";
    // Existing content shows whether opening truncates the file.
    write_file(path, "earlier run\n");

    auto first = os::open_for_shared_append(path);
    ASSERT_TRUE(first.has_value());
    auto second = os::duplicate(*first);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(first->native(), second->native());

    // Another writer extends the file meanwhile; appends still land after its bytes.
    write_through(*first, "one\n");
    {
        // The inner scope closes this stream, which flushes its bytes before the second handle
        // writes.
        std::ofstream other(path, std::ios::app);
        other << "other\n";
    }
    write_through(*second, "two\n");
    EXPECT_EQ(read_file(path), "earlier run\none\nother\ntwo\n");
}

TEST(SharedAppend, HandlesAreNotInheritedAcrossExec)
{
    TempDir temp;
    auto file = os::open_for_shared_append(temp.path() / "log");
    ASSERT_TRUE(file.has_value());
    auto copy = os::duplicate(*file);
    ASSERT_TRUE(copy.has_value());
    auto reader = os::open_for_shared_read(temp.path() / "log");
    ASSERT_TRUE(reader.has_value());
    for (const auto* handle : {&*file, &*copy, &*reader}) {
        EXPECT_NE(::fcntl(static_cast<int>(handle->native()), F_GETFD) & FD_CLOEXEC, 0);
    }
}

TEST(SharedAppend, FailureCarriesTheSystemError)
{
    TempDir temp;
    const auto missing = os::open_for_shared_append(temp.path() / "no-such-folder" / "companion.log");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(os::open_for_shared_read(temp.path() / "absent").has_value());
}

TEST(SharedRead, SizeAndReadsAtOffsetsFollowTheGrowingFile)
{
    TempDir temp;
    const auto path = temp.path() / "log";
    write_file(path, "0123456789abcdef");
    auto file = os::open_for_shared_read(path);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size().value_or(0), 16U);
    EXPECT_EQ(read_all_at(*file, 10), "abcdef");
    // Starting exactly at the end or far beyond it is a successful read of nothing, not an error.
    EXPECT_EQ(read_all_at(*file, 16), "");
    EXPECT_EQ(read_all_at(*file, 99), "");

    testing::append_file(path, "ghij");
    EXPECT_EQ(file->size().value_or(0), 20U);
    // Offset 14 of 20 leaves six bytes, two old and four new, through a handle opened before the
    // file grew.
    EXPECT_EQ(read_all_at(*file, 14), "efghij");

    // Deleting it while open is allowed; the open handle keeps reading.
    std::filesystem::remove(path);
    EXPECT_EQ(read_all_at(*file, 0), "0123456789abcdefghij");
}

TEST(File, MoveTransfersOwnershipAndClosesOnce)
{
    TempDir temp;
    auto opened = os::open_for_shared_append(temp.path() / "log");
    ASSERT_TRUE(opened.has_value());
    const auto native = opened->native();
    os::File moved = std::move(*opened);
    EXPECT_FALSE(opened->is_open()); // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(moved.native(), native);
    // Assigning an empty File must close the descriptor that moved held; fcntl then fails on the
    // saved number.
    moved = os::File();
    EXPECT_EQ(::fcntl(static_cast<int>(native), F_GETFD), -1);
}

TEST(WholeFile, CreatesThenReplacesContent)
{
    TempDir temp;
    const auto path = temp.path() / "setup-complete";
    // The longer text comes first, so a write that did not truncate would leave its tail behind
    // "short".
    ASSERT_TRUE(os::write_whole_file(path, "a longer first content\n").has_value());
    ASSERT_TRUE(os::write_whole_file(path, "short\n").has_value());
    EXPECT_EQ(read_file(path), "short\n");
    const auto failed = os::write_whole_file(temp.path() / "missing" / "marker", "x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, ENOENT);
}

} // namespace
} // namespace brenvik_hub
