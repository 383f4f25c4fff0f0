#include "shell/linux/page_channels.hpp"

#include "core/texts/texts.hpp"
#include "os/thread_name.hpp"
#include "shell/common/bridge_codec.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brenvik_hub::linux_shell {

using page_protocol::answer_kind;
using page_protocol::failure_kind;
using page_protocol::number_size;

struct PageChannels::Channel {
    explicit Channel(int descriptor) : fd(descriptor) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() { ::close(fd); }

    // From any call thread: one packet is one message, so no lock is needed.
    void send(std::uint64_t number, char kind, std::string_view text) const
    {
        std::string packet(number_size + 1, '\0');
        std::memcpy(packet.data(), &number, number_size);
        packet[number_size] = kind;
        packet.append(text);
        if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) < 0 && errno == EMSGSIZE) {
            // Larger than the socket takes in one packet: the call still ends, with why.
            send(number, failure_kind, "The hub's answer is too large to deliver.");
        }
    }

    const int fd;
};

PageChannels::PageChannels(shell_common::PageCalls& calls)
    : m_calls(calls), m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.ptr = nullptr;
    if (m_epoll < 0 || m_stop < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stop, &stop) != 0) {
        return; // no channel can be opened: the module keeps sending engine messages
    }
    for (std::size_t index = 0; index < threads; ++index) {
        m_workers.emplace_back([this] { work(); });
    }
}

PageChannels::~PageChannels()
{
    shut_down();
    for (const int fd : {m_epoll, m_stop}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

os::OsResult<int> PageChannels::open()
{
    int ends[2] = {-1, -1};
    if (m_workers.empty() || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::unexpected(m_workers.empty() ? os::OsError{EBADF} : os::last_os_error());
    }
    auto channel = std::make_shared<Channel>(ends[0]);
    const std::scoped_lock lock(m_mutex);
    if (m_stopping || !arm(*channel, EPOLL_CTL_ADD)) {
        const int error = m_stopping ? ESHUTDOWN : errno;
        ::close(ends[1]);
        return std::unexpected(os::OsError{error});
    }
    m_channels.emplace(channel.get(), std::move(channel));
    return ends[1];
}

void PageChannels::shut_down()
{
    {
        const std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    if (m_stop >= 0) {
        (void)::eventfd_write(m_stop, 1);
    }
    for (auto& worker : m_workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    // No call runs any more; a channel closes here, and its module sends later calls as engine
    // messages, which the stopped page-call threads refuse.
    const std::scoped_lock lock(m_mutex);
    m_channels.clear();
}

bool PageChannels::arm(const Channel& channel, int operation) const
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr =
        const_cast<Channel*>(&channel); // NOLINT(cppcoreguidelines-pro-type-const-cast): epoll's slot is untyped
    return ::epoll_ctl(m_epoll, operation, channel.fd, &event) == 0;
}

void PageChannels::drop(const Channel& channel)
{
    (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, channel.fd, nullptr);
    const std::scoped_lock lock(m_mutex);
    m_channels.erase(&channel);
}

void PageChannels::work()
{
    os::name_this_thread("page-calls");
    while (true) {
        epoll_event event{};
        const int ready = ::epoll_wait(m_epoll, &event, 1, -1);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0) {
            continue;
        }
        if (event.data.ptr == nullptr) {
            // The stop. The kernel wakes one waiting thread per event: each one that leaves
            // passes the stop on to the next.
            (void)::eventfd_write(m_stop, 1);
            return;
        }
        std::shared_ptr<Channel> channel;
        {
            const std::scoped_lock lock(m_mutex);
            const auto found = m_channels.find(static_cast<const Channel*>(event.data.ptr));
            if (found == m_channels.end()) {
                continue;
            }
            channel = found->second;
        }
        if (!serve(channel)) {
            // The page process has gone.
            drop(*channel);
        }
    }
}

bool PageChannels::serve(const std::shared_ptr<Channel>& channel)
{
    // The packet's full length first, so no call is ever cut short.
    const ssize_t length = ::recv(channel->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0) {
        return (errno == EAGAIN || errno == EINTR) && arm(*channel, EPOLL_CTL_MOD);
    }
    std::string packet(static_cast<std::size_t>(length), '\0');
    const ssize_t received = ::recv(channel->fd, packet.data(), packet.size(), MSG_DONTWAIT);
    // An empty read is the page process closing its end (no module sends an empty packet).
    // Otherwise the channel is armed again before the call runs, so another thread takes the
    // next call meanwhile.
    if (received <= 0 || !arm(*channel, EPOLL_CTL_MOD)) {
        return false;
    }
    if (received < static_cast<ssize_t>(number_size)) {
        return true; // too short to carry a call number: nothing to answer
    }
    std::uint64_t number = 0;
    std::memcpy(&number, packet.data(), number_size);
    const std::string request = packet.substr(number_size, static_cast<std::size_t>(received) - number_size);
    const bool taken = m_calls.run_here(request, [&channel, number](std::optional<std::string> answer) {
        if (answer) {
            channel->send(number, answer_kind, *answer);
        } else {
            // The failure finds the waiting call, even one whose id could not be read.
            channel->send(number, failure_kind, texts::localize(shell_common::unreadable_call));
        }
    });
    if (!taken) {
        channel->send(number, failure_kind, std::string(texts::text("core.shutting_down")));
    }
    return true;
}

} // namespace brenvik_hub::linux_shell
