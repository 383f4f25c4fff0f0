#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>

namespace brenvik_hub {

class Hub;

// True for a complete line (line feed included) that announces a download start.
[[nodiscard]] bool is_download_start_line(std::string_view line);

struct LineScan {
    std::uint64_t consumed = 0; // bytes of complete lines
    std::size_t download_starts = 0;
};

// Walks complete lines of bytes; an incomplete last line is left unconsumed.
[[nodiscard]] LineScan scan_lines(std::string_view bytes);

// One poll of companion.log: reads what was added since log_offset, advances it over complete
// lines and presents one toast per download-start line.
void poll_companion_log(Hub& hub);

// The watcher thread's body: a poll every watcher_interval until stop is requested.
void run_download_watcher(Hub& hub, const std::stop_token& stop);

} // namespace brenvik_hub
