#include "core/companion/watcher.hpp"

#include "core/companion/line_scanner.hpp"
#include "core/data_dir.hpp"
#include "core/hub.hpp"
#include "core/texts/texts.hpp"
#include "core/toast.hpp"
#include "os/file.hpp"
#include "os/file_changes.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace brenvik_hub {

namespace {

// However much arrived between two polls, a poll holds no more than this of it at once.
constexpr std::size_t read_chunk_bytes = std::size_t{64} * 1024;

} // namespace

bool is_download_start_line(std::string_view line)
{
    LineScanner scanner;
    scanner.feed(line);
    return scanner.download_starts() == 1 && scanner.consumed() == line.size();
}

LineScan scan_lines(std::string_view bytes)
{
    LineScanner scanner;
    scanner.feed(bytes);
    return {scanner.consumed(), scanner.download_starts()};
}

namespace {

void poll_log_in(Hub& hub, const std::filesystem::path& folder)
{
    const auto file = os::open_for_shared_read(folder / companion_log_name);
    if (!file) {
        return;
    }
    const auto size = file->size();
    if (!size) {
        return;
    }
    AppState& state = hub.state();
    std::uint64_t start = state.log_offset.load();
    // A shorter file was truncated or replaced: read it from its beginning.
    if (start > *size) {
        start = 0;
    }
    if (start == *size) {
        return;
    }

    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(read_chunk_bytes);
    LineScanner scanner;
    for (std::uint64_t position = start; position < *size;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk_bytes, *size - position));
        const auto got = file->read_at(position, std::span(buffer.get(), wanted));
        if (!got) {
            return; // the same bytes are read again at the next poll
        }
        if (*got == 0) {
            break; // shrank meanwhile; the next poll sees it
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes viewed as characters
        scanner.feed(std::string_view(reinterpret_cast<const char*>(buffer.get()), *got));
        position += *got;
    }

    if (scanner.consumed() > 0) {
        state.log_offset.store(start + scanner.consumed());
    }
    const ToastPayload payload{std::string(texts::text("balloon.download.title")),
                               std::string(texts::text("balloon.download.body"))};
    for (std::size_t i = 0; i < scanner.download_starts(); ++i) {
        present_toast(hub, payload);
    }
}

} // namespace

void poll_companion_log(Hub& hub)
{
    if (const auto folder = hub_data_dir(hub.shell())) {
        poll_log_in(hub, *folder);
    }
}

void run_download_watcher(Hub& hub, const std::stop_token& stop)
{
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable_any wake;
    const auto interval = hub.config().watcher_interval;
    os::FileChanges changes;
    auto next_poll = Clock::now() + interval;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            // Nothing notifies but a stop request, which ends the wait at once.
            (void)wake.wait_until(lock, stop, next_poll, [] { return false; });
        }
        if (stop.stop_requested()) {
            return;
        }
        const auto polled_at = Clock::now();
        // One resolution a poll serves both the watch and the read.
        if (const auto folder = hub_data_dir(hub.shell())) {
            if (!changes.watching()) {
                changes = os::FileChanges(*folder / companion_log_name);
            }
            // Before the read, so that a line written while it runs still ends the wait below.
            changes.forget();
            try {
                poll_log_in(hub, *folder);
            } catch (const std::exception&) {
                // A failed poll is silent; the next one tries again.
            }
        }
        // A poll that would find nothing is not made: the thread sleeps until the log changes
        // and then polls at the time its schedule would have, so a line still shows within one
        // interval. Without a watch, the wait returns at once and every interval polls.
        changes.wait(stop);
        const auto late = Clock::now() - polled_at;
        next_poll = polled_at + interval * (late / interval + 1);
    }
}

} // namespace brenvik_hub
