#pragma once

#include "os/os_error.hpp"
#include "shell/common/page_calls.hpp"
#include "shell/linux/page_protocol.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace brenvik_hub::linux_shell {

// Direct lines from the hub's module in the page process to the page-call threads. A call and
// its answer then cross one socket, read by this reader thread and answered by the page-call
// thread that ran it, instead of passing through the engine's IPC threads and the hub's main
// loop in both directions: a poll of the hidden setup page wakes the hub twice instead of
// about seven times.
//
// One channel per page process, made on its module's request (the module's end travels in the
// engine's reply); its packets are laid out in page_protocol.hpp. The module gives a port only to pages of the hub's
// own origin, so the channel serves what it is sent.
class PageChannels {
public:
    explicit PageChannels(shell_common::PageCalls& calls);
    PageChannels(const PageChannels&) = delete;
    PageChannels& operator=(const PageChannels&) = delete;
    ~PageChannels();

    // A new channel; returns the page process's end, which the caller passes on and closes.
    [[nodiscard]] os::OsResult<int> open();
    // Stops reading and closes the channels; calls already running still answer first. Called
    // after the loop has ended.
    void shut_down();

private:
    struct Channel;
    void run();
    // Reads and submits one call; false once the channel has ended.
    bool serve(const std::shared_ptr<Channel>& channel);
    void wake() const;

    shell_common::PageCalls& m_calls;
    int m_wake = -1; // eventfd: a new channel, or the stop
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Channel>> m_added; // opened, not yet read
    bool m_stopping = false;
    std::thread m_reader;
};

} // namespace brenvik_hub::linux_shell
