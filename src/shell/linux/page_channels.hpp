#pragma once

#include "os/os_error.hpp"
#include "shell/common/page_calls.hpp"
#include "shell/linux/page_protocol.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace brenvik_hub::linux_shell {

// Direct lines from the hub's module in the page process to the threads that run page calls. A
// call and its answer cross one socket instead of passing through the engine's IPC threads and
// the hub's main loop in both directions.
//
// The call threads wait on the channels themselves (one shared epoll set, each channel armed for
// one packet at a time), so the thread that the kernel wakes for a call reads it, runs it and
// answers it: a poll of the hidden setup page wakes one hub thread, not a reader and then a
// worker. A thread busy with a slow call leaves the other calls to the other threads.
//
// One channel per page process, made on its module's request (the module's end travels in the
// engine's reply); its packets are laid out in page_protocol.hpp. The module gives a port only to
// pages of the hub's own origin, so the channel serves what it is sent.
class PageChannels {
public:
    // Calls at once: enough that a slow probe in one page does not hold up another.
    static constexpr std::size_t threads = shell_common::PageCalls::default_threads;

    explicit PageChannels(shell_common::PageCalls& calls);
    PageChannels(const PageChannels&) = delete;
    PageChannels& operator=(const PageChannels&) = delete;
    ~PageChannels();

    // A new channel; returns the page process's end, which the caller passes on and closes.
    [[nodiscard]] os::OsResult<int> open();
    // Waits for running calls to answer, then closes the channels. Called after the loop has
    // ended.
    void shut_down();

private:
    struct Channel;
    void work();
    // Reads one packet, arms the channel for the next and runs the call; false once the channel
    // has ended.
    bool serve(const std::shared_ptr<Channel>& channel);
    [[nodiscard]] bool arm(const Channel& channel, int operation) const;
    void drop(const Channel& channel);

    shell_common::PageCalls& m_calls;
    int m_epoll = -1;
    int m_stop = -1; // eventfd, never read: once written it stays ready for every thread
    std::mutex m_mutex;
    std::map<const Channel*, std::shared_ptr<Channel>> m_channels;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

} // namespace brenvik_hub::linux_shell
