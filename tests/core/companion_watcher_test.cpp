/*
 * Checks how download-start lines are found in the companion's log and become toasts, at three
 * levels: the verdict on one line, the scanner fed in pieces, and the poll that reads a hub's log
 * file. One table of lines drives all three, so they have to agree. The poll tests write the log,
 * poll on the test's own thread, then compare the toasts the shell recorded with the log offset
 * kept in the hub's state. The last tests run the watcher on its own thread and wait for its
 * toasts.
 */
#include "core/companion/line_scanner.hpp"
#include "core/companion/watcher.hpp"
#include "core/fixtures/companion_hub.hpp"
#include "core/toast.hpp"
#include "support/threads.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace brenvik_hub {
namespace {

using namespace std::chrono_literals;
using testing::append_file;
using testing::CompanionHub;
using testing::thread_count;
using testing::write_file;

struct LineCase {
    // Also the suffix of the generated test name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    // A std::string and not a pointer, because two cases hold a NUL byte and pass their length
    // explicitly.
    std::string line;
    bool download_start;
};

// Test names and failure messages show the case by its name.
void PrintTo(const LineCase& item, std::ostream* out)
{
    *out << item.name;
}

// Each test gets a fresh hub, so toast counts and offsets start at zero and can be compared as
// absolute numbers.
struct WatcherHub : CompanionHub {
    // The data folder exists from the start but the log does not, so a poll before the first write
    // meets a missing file.
    WatcherHub() { std::filesystem::create_directories(*shell.data); }

    [[nodiscard]] std::size_t toasts()
    {
        std::size_t count = 0;
        for (const auto& event : shell.events()) {
            count += event.name == "toast" ? 1U : 0U;
        }
        return count;
    }
    // How far into the log the polls have got, in bytes. It stops after the last complete line, so
    // it can be smaller than log_size().
    [[nodiscard]] std::uint64_t offset() { return hub.state().log_offset.load(); }
    [[nodiscard]] std::uint64_t log_size() const { return std::filesystem::file_size(log()); }
    void poll() { poll_companion_log(hub); }
};

class DownloadStartLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(DownloadStartLines, AreRecognisedByTheirRules)
{
    EXPECT_EQ(is_download_start_line(GetParam().line), GetParam().download_start);
}

// A scanner has to carry a half-seen prefix, marker or multi-byte white space from one feed to the
// next.
TEST_P(DownloadStartLines, AreRecognisedWhereverAChunkEnds)
{
    // The poll feeds the file in chunks: every split point must give the same verdict.
    const std::string& line = GetParam().line;
    // Both ends are included, so an empty first chunk and an empty second chunk are tried as well.
    for (std::size_t split = 0; split <= line.size(); ++split) {
        LineScanner scanner;
        scanner.feed(std::string_view(line).substr(0, split));
        scanner.feed(std::string_view(line).substr(split));
        EXPECT_EQ(scanner.download_starts(), GetParam().download_start ? 1U : 0U) << "split at " << split;
        // Each table line has at most one line feed, at its end, so either the whole line is
        // consumed or nothing is.
        EXPECT_EQ(scanner.consumed(), line.ends_with('\n') ? line.size() : 0U);
    }
}

// A line without its line feed leaves the offset at 0, so a later poll can read it again once it
// is complete.
TEST_P(DownloadStartLines, AreCountedFromARealLog)
{
    WatcherHub fixture;
    write_file(fixture.log(), GetParam().line);
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), GetParam().download_start ? 1U : 0U);
    EXPECT_EQ(fixture.offset(), GetParam().line.ends_with('\n') ? GetParam().line.size() : 0U);
}

// The true cases begin with "[job ", contain "] preparing ", have something other than white space
// after that marker, and end in a line feed. Text is judged after the first marker: in
// RepeatedMarker it is "] preparing ", which counts, while nothing but a space-free end follows
// the second. PartialMarkerRestarts drops the failed "] prep" and matches from the next bracket.
// Unicode spaces count as white space, but a zero-width space, a NUL or a broken byte sequence
// counts as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadStartLines,
    ::testing::Values(LineCase{"Plain", "[job 1] preparing clip\n", true},
                      LineCase{"WithoutLineFeed", "[job 1] preparing clip", false},
                      LineCase{"CarriageReturnLineFeed", "[job 1] preparing clip\r\n", true},
                      LineCase{"MarkerWithoutTrailingSpace", "[job 1] preparing\n", false},
                      LineCase{"OnlySpacesAfterMarker", "[job 1] preparing    \n", false},
                      LineCase{"OnlyWhiteSpaceAndCarriageReturn", "[job 1] preparing \t\v\f \r\n", false},
                      LineCase{"NoBreakSpaceOnly", "[job 1] preparing \xC2\xA0\n", false},
                      LineCase{"IdeographicSpaceOnly", "[job 1] preparing \xE3\x80\x80\xE2\x80\xA8\n", false},
                      LineCase{"ZeroWidthSpaceIsText", "[job 1] preparing \xE2\x80\x8B\n", true},
                      LineCase{"NoBreakSpaceThenText", "[job 1] preparing \xC2\xA0x\n", true},
                      LineCase{"LeadingSpaces", "  [job 1] preparing clip\n", false},
                      LineCase{"EmptyIdentifier", "[job ] preparing clip\n", true},
                      LineCase{"PrefixWithoutSpace", "[job] preparing clip\n", false},
                      LineCase{"PrefixInCapitals", "[JOB 1] preparing clip\n", false},
                      LineCase{"ShortLine", "[job\n", false},
                      LineCase{"TwoSpacesBeforePreparing", "[job 1]  preparing clip\n", false},
                      LineCase{"FirstMarkerCounts", "[job 1] preparing  ] preparing x\n", true},
                      LineCase{"RepeatedMarker", "[job 1] preparing ] preparing \n", true},
                      LineCase{"BracketsInIdentifier", "[job ]]] preparing x\n", true},
                      LineCase{"PartialMarkerRestarts", "[job 1] prep] preparing x\n", true},
                      LineCase{"Utf8Text", "[job 7] preparing caf\xC3\xA9\n", true},
                      LineCase{"InvalidByteIsText", "[job 1] preparing \xFF\n", true},
                      LineCase{"TruncatedSequenceIsText", "[job 1] preparing \xC2\n", true},
                      LineCase{"BrokenWhiteSpaceSequenceIsText", "[job 1] preparing \xE2\x80 \n", true},
                      LineCase{"InvalidBytesInIdentifier", "[job \xFF\xFE] preparing clip\n", true},
                      LineCase{"NulBeforeMarker", std::string("[job 1]\0 preparing x\n", 21), false},
                      LineCase{"NulAfterMarkerIsText", std::string("[job 1] preparing \0\n", 20), true},
                      LineCase{"OtherOutput", "companion listening on 127.0.0.1:8765\n", false}),
    [](const auto& item) { return std::string(item.param.name); });

TEST(ScanLines, CountsCompleteLinesAndLeavesTheTail)
{
    const std::string text = "[job 1] preparing a\nnoise\r\n[job 2] preparing b\r\n[job 3] preparing c";
    const auto scan = scan_lines(text);
    EXPECT_EQ(scan.download_starts, 2U);
    // The three complete lines take 20, 7 and 21 bytes, so 48 are consumed and the 19 bytes of job
    // 3 stay for the next scan.
    EXPECT_EQ(scan.consumed, text.rfind('\n') + 1);
    EXPECT_EQ(scan_lines("").consumed, 0U);
    // An empty line is complete too, so bare line feeds are consumed without counting as
    // downloads.
    EXPECT_EQ(scan_lines("\n\n").consumed, 2U);
}

// The first line carries 8 MiB of text after its marker and the second is 4 MiB of invalid bytes.
// Neither may count twice, nor leave the scanner in a state that misses job 2.
TEST(ScanLines, VeryLongLinesCountOnceAndDoNotHideLaterLines)
{
    LineScanner scanner;
    scanner.feed("[job 1] preparing ");
    const std::string block(std::size_t{1} << 20U, 'x');
    for (int i = 0; i < 8; ++i) {
        scanner.feed(block);
    }
    scanner.feed("\n");
    const std::string garbage(std::size_t{1} << 20U, '\xFF');
    for (int i = 0; i < 4; ++i) {
        scanner.feed(garbage);
    }
    scanner.feed("\n[job 2] preparing y\n");
    EXPECT_EQ(scanner.download_starts(), 2U);
    // The 18 bytes are the opening "[job 1] preparing ", the 20 are the job 2 line, and each 1 is
    // the line feed that ends a long line.
    EXPECT_EQ(scanner.consumed(), 18U + 8U * block.size() + 1U + 4U * garbage.size() + 1U + 20U);
}

TEST(WatcherPoll, PresentsOneToastPerDownloadLineAndAdvancesOverCompleteLines)
{
    WatcherHub fixture;
    fixture.poll(); // no log yet
    EXPECT_EQ(fixture.offset(), 0U);

    write_file(fixture.log(), "[job 1] preparing a\nnoise\n[job 2] preparing b\n[job 3] preparing c\n");
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 3U);
    EXPECT_EQ(fixture.offset(), fixture.log_size());
    const auto events = fixture.shell.events();
    EXPECT_EQ(events.back().payload,
              to_json(ToastPayload{std::string(download_toast_title), std::string(download_toast_body)}));
    // The hub also keeps the latest payload, which can be asked for separately from the emitted
    // event.
    EXPECT_EQ(toast_payload(fixture.hub).title, "Download started");

    fixture.poll(); // nothing new
    EXPECT_EQ(fixture.toasts(), 3U);
}

TEST(WatcherPoll, WaitsForTheLineFeedOfAnIncompleteLine)
{
    WatcherHub fixture;
    write_file(fixture.log(), "noise\n[job 1] preparing clip");
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 0U);
    // Only "noise" and its line feed are passed. The offset stays at the start of the job line, so
    // the repeated poll below reads that line again without a toast.
    EXPECT_EQ(fixture.offset(), 6U);
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 0U);

    append_file(fixture.log(), "\r\n");
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 1U);
    EXPECT_EQ(fixture.offset(), fixture.log_size());
}

TEST(WatcherPoll, IgnoresOutputFromBeforeTheStartPosition)
{
    WatcherHub fixture;
    write_file(fixture.log(), "[job 1] preparing old\n[job 2] preparing old\n");
    // Moves the start position to the end of the existing output, so the two old lines are never
    // read.
    fixture.hub.state().log_offset.store(fixture.log_size());
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 0U);
    append_file(fixture.log(), "[job 3] preparing new\n");
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 1U);
}

TEST(WatcherPoll, ReadsATruncatedLogFromItsBeginning)
{
    WatcherHub fixture;
    write_file(fixture.log(), std::string(500, 'x') + "\n");
    fixture.poll();
    EXPECT_EQ(fixture.offset(), 501U);

    // The new log has 24 bytes, less than the stored offset of 501. That is how the poll can tell
    // that it has to start again from 0.
    write_file(fixture.log(), "[job 1] preparing again\n");
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 1U);
    EXPECT_EQ(fixture.offset(), fixture.log_size());
}

TEST(WatcherPoll, BadBytesNeverHideALaterDownloadLine)
{
    WatcherHub fixture;
    std::string bytes = "\xFF\xFE\xC0\x80 half a character \xE2\x82\n";
    // The explicit length keeps the leading NULs in the string. They stand before the prefix, so
    // this line is no download start and job 2 gives the single toast.
    bytes += std::string("\0\0\0[job 1] preparing x\n", 23);
    bytes += std::string(200000, '\0'); // a long line of NULs without a line feed, then one
    bytes += "\n[job 2] preparing \xF0\x9F\x8E\xAC\n";
    write_file(fixture.log(), bytes);
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 1U);
    EXPECT_EQ(fixture.offset(), bytes.size());
}

TEST(WatcherPoll, DownloadLineSpanningTheReadChunksCountsOnce)
{
    WatcherHub fixture;
    // Longer than one read chunk, with the marker right at a chunk boundary.
    const std::string filler(64 * 1024 - 10, 'n');
    // The filler and its line feed take 65527 bytes, so the 64 KiB boundary falls 9 bytes into the
    // job 1 line and cuts its marker after "] p". The job 2 line then runs on over several further
    // chunks.
    write_file(fixture.log(),
               filler + "\n[job 1] preparing x\n" + "[job 2] preparing " + std::string(300000, 'y') + "\n");
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 2U);
    EXPECT_EQ(fixture.offset(), fixture.log_size());
}

TEST(WatcherPoll, UnresolvableDataFolderEndsThePollQuietly)
{
    WatcherHub fixture;
    write_file(fixture.log(), "[job 1] preparing x\n");
    // Without a data folder the log cannot be located, so the poll has to leave the offset as it
    // was.
    fixture.shell.data.reset();
    fixture.poll();
    EXPECT_EQ(fixture.toasts(), 0U);
    EXPECT_EQ(fixture.offset(), 0U);
}

// The toasts come in one poll and share a hide timer, so the thread count may grow by that one
// timer plus the allowance for runtime threads. The generation still advances once per toast.
TEST(WatcherPoll, BurstOfTenThousandLinesCostsNoThreadEach)
{
    WatcherHub fixture;
    std::string lines;
    for (int i = 0; i < 10000; ++i) {
        lines += "[job " + std::to_string(i) + "] preparing clip " + std::to_string(i) + "\n";
    }
    write_file(fixture.log(), lines);
    const auto before = thread_count();
    fixture.poll();
    const auto after = thread_count();
    EXPECT_EQ(fixture.toasts(), 10000U);
    EXPECT_LE(after, before + 1 + testing::runtime_threads) << "one hide timer at most";
    EXPECT_EQ(fixture.hub.state().toast_generation.load(), 10000U);
}

TEST(Watcher, SleepsBeforeEachPollAndStopsPromptly)
{
    WatcherHub fixture;
    write_file(fixture.log(), "[job 1] preparing x\n");
    {
        // A whole hour before the first poll: only a prompt stop ends this thread.
        HubConfig config = CompanionHub::config(fixture.port());
        config.watcher_interval = std::chrono::hours(1);
        // It shares the fixture's shell, so a toast from an early poll would show up in
        // fixture.toasts(). It is declared before the thread, which is therefore joined before the
        // hub goes away.
        Hub slow(fixture.autostart, config);
        slow.attach(fixture.shell);
        // Leaving the block requests the stop and joins. A sleep that ignored the stop token would
        // hold the test here for the hour.
        std::jthread watcher([&](const std::stop_token& stop) { run_download_watcher(slow, stop); });
        std::this_thread::yield();
    }
    EXPECT_EQ(fixture.toasts(), 0U);

    // With a short interval the thread's polls find the line.
    std::jthread watcher([&](const std::stop_token& stop) { run_download_watcher(fixture.hub, stop); });
    EXPECT_TRUE(testing::wait_until([&] { return fixture.toasts() == 1; }));
    append_file(fixture.log(), "[job 2] preparing y\n");
    EXPECT_TRUE(testing::wait_until([&] { return fixture.toasts() == 2; }));
}

TEST(Watcher, SleepsWhileTheLogIsUnchangedAndStillSeesEveryLine)
{
    WatcherHub fixture; // polls every 20 ms
    write_file(fixture.log(), "[job 1] preparing x\n");
    std::jthread watcher([&](const std::stop_token& stop) { run_download_watcher(fixture.hub, stop); });
    ASSERT_TRUE(testing::wait_until([&] { return fixture.toasts() == 1; }));

    // A second of nothing written is fifty polls on the schedule; a watched log needs none.
    const int lookups = fixture.shell.data_dir_lookups.load();
    std::this_thread::sleep_for(1s);
    EXPECT_LE(fixture.shell.data_dir_lookups.load() - lookups, 2);

    append_file(fixture.log(), "[job 2] preparing y\n");
    EXPECT_TRUE(testing::wait_until([&] { return fixture.toasts() == 2; }));
    // The new content has 32 bytes against the 40 already read, so the log still looks truncated
    // if the watcher sees both changes in a single poll.
    std::filesystem::resize_file(fixture.log(), 0);
    append_file(fixture.log(), "[job 3] preparing a longer name\n");
    EXPECT_TRUE(testing::wait_until([&] { return fixture.toasts() == 3; }));

    // The data folder replaced (by a shorter log, which the poll reads from its beginning): the
    // next poll watches the new folder.
    std::filesystem::remove_all(*fixture.shell.data);
    write_file(fixture.log(), "[job 4] preparing w\n");
    EXPECT_TRUE(testing::wait_until([&] { return fixture.toasts() == 4; }));
    // Job 4 could be found by a poll on the new path alone; a further line shows that the replaced
    // log goes on being followed.
    append_file(fixture.log(), "[job 5] preparing v\n");
    EXPECT_TRUE(testing::wait_until([&] { return fixture.toasts() == 5; }));
}

} // namespace
} // namespace brenvik_hub
