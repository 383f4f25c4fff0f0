/*
 * Checks the watch on a single file that lets a reader sleep until the file changes. A test opens
 * the watch, forgets the changes so far, starts a wait on a second thread and then touches the
 * folder. Changes to the file or the loss of its folder have to end the wait, while changes to
 * neighbouring files must not.
 */
#include "os/file_changes.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace brenvik_hub {
namespace {

using namespace std::chrono_literals;
using testing::append_file;
using testing::TempDir;
using testing::wait_until;
using testing::write_file;

// One wait on a thread of its own.
class Waiting {
public:
    // The flag is set after wait returns, whether a change or a stop request ended it.
    explicit Waiting(os::FileChanges& changes)
        : m_thread([&changes, this](const std::stop_token& stop) {
              changes.wait(stop);
              m_ended = true;
          })
    {
    }
    [[nodiscard]] bool ended() const { return m_ended; }
    void stop() { m_thread.request_stop(); }

private:
    // Declared before the thread, so it is initialised before the thread can set it and outlives
    // the join in the thread's destructor.
    std::atomic<bool> m_ended{false};
    std::jthread m_thread;
};

struct Change {
    const char* name;
    std::function<void(const std::filesystem::path& log)> make;
};

void PrintTo(const Change& change, std::ostream* out)
{
    *out << change.name;
}

class EveryChangeToTheFile : public ::testing::TestWithParam<Change> {};

TEST_P(EveryChangeToTheFile, EndsTheWait)
{
    const TempDir temp;
    const auto log = temp.path() / "companion.log";
    write_file(log, "[job 1] preparing a\n");
    os::FileChanges changes(log);
    ASSERT_TRUE(changes.watching());
    changes.forget();
    Waiting waiting(changes);

    // The change may come before the new thread has reached its wait. It still has to end that
    // wait, so what happens after forget() must be kept.
    GetParam().make(log);
    EXPECT_TRUE(wait_until([&] { return waiting.ended(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EveryChangeToTheFile,
    ::testing::Values(Change{"Append", [](const auto& log) { append_file(log, "[job 2] preparing b\n"); }},
                      Change{"Truncate", [](const auto& log) { std::filesystem::resize_file(log, 0); }},
                      Change{"ReplacedByRename",
                             [](const auto& log) {
                                 // Written under another name first, so the log itself changes
                                 // through the rename alone.
                                 write_file(log.parent_path() / "next.log", "x\n");
                                 std::filesystem::rename(log.parent_path() / "next.log", log);
                             }},
                      Change{"Removed", [](const auto& log) { std::filesystem::remove(log); }},
                      Change{"FolderRemoved",
                             [](const auto& log) { std::filesystem::remove_all(log.parent_path()); }}));

TEST(FileChanges, SeesTheFileCreatedAfterTheWatchBegan)
{
    const TempDir temp;
    const auto log = temp.path() / "companion.log";
    // The file is still absent but its folder exists, which is enough to watch for its creation.
    os::FileChanges changes(log);
    changes.forget();
    Waiting waiting(changes);
    write_file(log, "[job 1] preparing a\n");
    EXPECT_TRUE(wait_until([&] { return waiting.ended(); }));
}

TEST(FileChanges, OtherFilesAndForgottenChangesLetTheWaitSleepUntilStopped)
{
    const TempDir temp;
    const auto log = temp.path() / "companion.log";
    write_file(log, "");
    os::FileChanges changes(log);
    append_file(log, "before the reader looked\n");
    // Drops the append just made, which would otherwise end the wait at once.
    changes.forget();
    Waiting waiting(changes);
    write_file(temp.path() / "setup-complete", "marker");
    write_file(temp.path() / "companion.log.old", "another file\n");

    EXPECT_FALSE(wait_until([&] { return waiting.ended(); }, 300ms)) << "woken by no change to the file";
    waiting.stop();
    EXPECT_TRUE(wait_until([&] { return waiting.ended(); }));
}

TEST(FileChanges, AGoneFolderIsNoLongerWatchedAndAMissingOneNeverWas)
{
    const TempDir temp;
    os::FileChanges missing(temp.path() / "absent" / "companion.log");
    EXPECT_FALSE(missing.watching());
    missing.wait(std::stop_token()); // returns at once: the caller polls instead

    const auto folder = temp.path() / "data";
    write_file(folder / "companion.log", "");
    os::FileChanges changes(folder / "companion.log");
    std::filesystem::remove_all(folder);
    // A default stop token can never request a stop, so the removed folder alone has to end this
    // wait.
    changes.wait(std::stop_token());
    EXPECT_FALSE(changes.watching());
}

} // namespace
} // namespace brenvik_hub
