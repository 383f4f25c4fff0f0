#include "shell/linux/page_channels.hpp"

#include "os/thread_name.hpp"
#include "shell/common/bridge_codec.hpp"

#include <poll.h>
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

    // From any page-call thread: one packet is one message, so no lock is needed.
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
    : m_calls(calls), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wake >= 0) {
        m_reader = std::thread([this] { run(); });
    }
}

PageChannels::~PageChannels()
{
    shut_down();
    if (m_wake >= 0) {
        ::close(m_wake);
    }
}

os::OsResult<int> PageChannels::open()
{
    int ends[2] = {-1, -1};
    if (m_wake < 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::unexpected(m_wake < 0 ? os::OsError{EBADF} : os::last_os_error());
    }
    {
        const std::scoped_lock lock(m_mutex);
        if (m_stopping) {
            ::close(ends[0]);
            ::close(ends[1]);
            return std::unexpected(os::OsError{ESHUTDOWN});
        }
        m_added.push_back(std::make_shared<Channel>(ends[0]));
    }
    wake();
    return ends[1];
}

void PageChannels::shut_down()
{
    {
        const std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    wake();
    if (m_reader.joinable()) {
        m_reader.join();
    }
    // The reader has let go of its channels; a channel no call holds any more closes here, and its
    // module sends later calls as engine messages, which the stopped page-call threads refuse.
    const std::scoped_lock lock(m_mutex);
    m_added.clear();
}

void PageChannels::wake() const
{
    if (m_wake >= 0) {
        (void)::eventfd_write(m_wake, 1);
    }
}

void PageChannels::run()
{
    os::name_this_thread("page-channels");
    std::vector<std::shared_ptr<Channel>> channels;
    std::vector<pollfd> watched;
    while (true) {
        {
            const std::scoped_lock lock(m_mutex);
            if (m_stopping) {
                return;
            }
            for (auto& channel : m_added) {
                channels.push_back(std::move(channel));
            }
            m_added.clear();
        }
        watched.assign(1, pollfd{m_wake, POLLIN, 0});
        for (const auto& channel : channels) {
            watched.push_back(pollfd{channel->fd, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            (void)::eventfd_read(m_wake, &ignored);
        }
        // Back to front, so a channel that ended can be dropped in place.
        for (std::size_t index = channels.size(); index-- > 0;) {
            const short events = watched[index + 1].revents;
            if ((events & POLLIN) != 0 && serve(channels[index])) {
                continue;
            }
            if ((events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                // The page process has gone; answers still running keep the socket until they end.
                channels.erase(channels.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
    }
}

bool PageChannels::serve(const std::shared_ptr<Channel>& channel)
{
    // The packet's full length first, so no call is ever cut short.
    const ssize_t length = ::recv(channel->fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    std::string packet(static_cast<std::size_t>(length), '\0');
    const ssize_t received = ::recv(channel->fd, packet.data(), packet.size(), MSG_DONTWAIT);
    if (received <= 0) {
        // The page process closed its end (or sent an empty packet, which no module does).
        return false;
    }
    if (received < static_cast<ssize_t>(number_size)) {
        return true; // too short to carry a call number: nothing to answer
    }
    std::uint64_t number = 0;
    std::memcpy(&number, packet.data(), number_size);
    std::string request = packet.substr(number_size, static_cast<std::size_t>(received) - number_size);
    const bool taken = m_calls.submit(std::move(request), [channel, number](std::optional<std::string> answer) {
        if (answer) {
            channel->send(number, answer_kind, *answer);
        } else {
            // The failure finds the waiting call, even one whose id could not be read.
            channel->send(number, failure_kind, shell_common::unreadable_call);
        }
    });
    if (!taken) {
        channel->send(number, failure_kind, "The hub is shutting down.");
    }
    return true;
}

} // namespace brenvik_hub::linux_shell
