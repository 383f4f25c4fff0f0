// The test helpers that read /proc: a process that is gone, or going while it is read, reads as
// gone rather than throwing out of the test.
#include "core/fixtures/companion_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brenvik_hub {
namespace {

using testing::parent_of;
using testing::process_state;
using testing::read_file;

TEST(ProcReading, AReadThatFailsAfterTheOpenReadsAsEmpty)
{
    // A folder opens for reading and fails on the first read (EISDIR), as /proc/<pid>/stat fails
    // with ESRCH while the process is reaped.
    const testing::TempDir folder;
    EXPECT_EQ(read_file(folder.path()), "");
    EXPECT_EQ(read_file(folder.path() / "absent"), "");
}

TEST(ProcReading, AReapedChildReadsAsGone)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(process_state(child).has_value());
    EXPECT_EQ(parent_of(child), 0);
}

// Reads each child's state and parent all through its exit and reaping: the reads that meet the
// reaping fail part way, and must say gone (or the state seen before), never throw.
TEST(ProcReading, AChildReadWhileItIsReapedNeverThrows)
{
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::_exit(0);
        }
        std::atomic<bool> reaped{false};
        std::thread reader([&] {
            while (!reaped.load()) {
                (void)process_state(child);
                (void)parent_of(child);
            }
        });
        int status = 0;
        const pid_t waited = ::waitpid(child, &status, 0);
        reaped = true;
        reader.join();
        ASSERT_EQ(waited, child);
        EXPECT_FALSE(process_state(child).has_value()) << "round " << round;
    }
}

} // namespace
} // namespace brenvik_hub
