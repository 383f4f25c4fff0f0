/*
 * Lets one copy of the hub per user run and passes later launches on to it. A file lock in a
 * per-user folder decides which copy is first; that copy binds a Unix socket there, and listen()
 * serves it through GIO. A later copy sends its arguments and working folder as JSON, then waits
 * for the answer, which it keeps in m_answer. claim() has to run before listen(), because it sets
 * the folder and the listening descriptor that the rest relies on. Each side shuts down its
 * writing half to mark the end of its message.
 */
#include "shell/linux/single_instance.hpp"

#include "core/identity.hpp"
#include "core/json.hpp"
#include "os/process_wait.hpp"
#include "shell/common/launch_answer_codec.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

namespace brenvik_hub::linux_shell {

namespace {

// Bounds what either side reads: the launch request and the answer to it.
constexpr std::size_t max_message_bytes = std::size_t{64} * 1024;
constexpr auto connect_patience = std::chrono::seconds(5);
// A request's answer may wait for the companion's stop, which allows its keeper 5 s and then
// ends the tree; a hub ending after --quit is given as long again.
constexpr auto answer_patience = std::chrono::seconds(30);

std::filesystem::path socket_path(const std::filesystem::path& folder)
{
    return folder / "instance.socket";
}

// Sole owner of a descriptor, closed on scope exit; a negative value means there is none. Copying
// is off because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) noexcept : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool fill_address(const std::filesystem::path& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating zero has to fit as well: with Linux's 108-byte sun_path, a path of 107 bytes
    // is accepted and one of 108 is refused.
    if (text.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void set_timeouts(int fd, std::chrono::seconds timeout)
{
    // Once the time is up, a blocked recv or send fails with EAGAIN, which receive_all and
    // send_all report as false.
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count());
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error instead of a SIGPIPE that
        // would end the process. A send may take only part of the bytes: if 10 of 25 go out, the
        // loop goes on with the other 15.
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads until the peer shuts its side down; false on error, timeout or an oversized message.
bool receive_all(int fd, std::string& out)
{
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        out.append(buffer.data(), static_cast<std::size_t>(got));
        // Checked after each append, so exactly 65536 bytes still pass and one more fails the
        // read.
        if (out.size() > max_message_bytes) {
            return false;
        }
    }
}

std::filesystem::path working_folder()
{
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path() : folder;
}

} // namespace

std::filesystem::path instance_folder()
{
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to /tmp, where the user id keeps users
    // apart: for user 1000 the folder name ends in "-1000".
    if (runtime != nullptr && std::filesystem::path(runtime).is_absolute()) {
        return std::filesystem::path(runtime) / identity::identifier;
    }
    return std::filesystem::path("/tmp") / (std::string(identity::identifier) + "-" + std::to_string(::getuid()));
}

bool ensure_private_folder(const std::filesystem::path& folder, std::string& why)
{
    // Creating first and inspecting only on EEXIST leaves no gap between a check and the creation.
    // An existing folder is read with lstat, so a symbolic link is refused rather than followed.
    // Mode 0700 passes, while 0750 leaves 050 under the 077 mask and is refused.
    if (::mkdir(folder.c_str(), 0700) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        why = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        why = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // In a shared /tmp someone else may have made the folder first.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
        why = folder.string() + " is not a private folder of this user";
        return false;
    }
    return true;
}

SingleInstance::~SingleInstance()
{
    // The lock goes last. If it were released before the unlink, a new copy could take it and bind
    // its own socket, and this unlink would then remove that copy's path.
    if (m_service) {
        g_socket_service_stop(m_service.get());
        g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
    }
    if (m_listen_fd >= 0) {
        // The socket's own fd now belongs to the GSocket; only the path is ours to remove.
        (void)::unlink(socket_path(m_folder).c_str());
    }
    if (m_lock_fd >= 0) {
        ::close(m_lock_fd);
    }
}

SingleInstance::Role SingleInstance::claim(const std::vector<std::string>& arguments)
{
    m_folder = instance_folder();
    std::string why;
    if (!ensure_private_folder(m_folder, why)) {
        std::cerr << "brenvik-hub: running without the single-instance check: " << why << '\n';
        return Role::First;
    }
    // O_CLOEXEC matters for the lock itself: an flock lasts until every duplicate of the
    // descriptor is closed, so a child that inherited it would keep the lock after this copy
    // ended.
    Fd lock(::open((m_folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        std::cerr << "brenvik-hub: running without the single-instance check: " << std::strerror(errno) << '\n';
        return Role::First;
    }
    // LOCK_NB makes a held lock fail at once, which sends this launch to hand_over instead of
    // leaving it waiting for the other copy to end.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (hand_over(arguments)) {
            return Role::HandedOver;
        }
        m_answer.code = 1;
        m_answer.err = "brenvik-hub: the running hub does not answer.\n";
        return Role::HandOverFailed;
    }

    // We hold the lock, so a socket file still there is a crashed copy's.
    const auto path = socket_path(m_folder);
    (void)::unlink(path.c_str());
    // The steps run in order and stop at the first failure. The mode is set before listen(), so no
    // connection can be made before the socket file is private.
    sockaddr_un address{};
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0 || !fill_address(path, address) ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0) {
        std::cerr << "brenvik-hub: a second launch cannot reach this copy: " << path.string() << ": "
                  << std::strerror(errno) << '\n';
    } else {
        m_listen_fd = listener.release();
    }
    // Kept even when the listener could not be set up, so this copy still counts as the first.
    m_lock_fd = lock.release();
    return Role::First;
}

bool SingleInstance::hand_over(const std::vector<std::string>& arguments)
{
    Json message = Json::object();
    message["arguments"] = arguments;
    message["folder"] = working_folder().string();
    const std::string text = message.dump();

    sockaddr_un address{};
    if (!fill_address(socket_path(m_folder), address)) {
        return false;
    }
    // The running copy may hold the lock a moment before it listens.
    const auto deadline = std::chrono::steady_clock::now() + connect_patience;
    for (;;) {
        // Each attempt uses a fresh socket, as one whose connect failed is not portably reusable.
        // With 50 ms pauses over 5 s, that makes about 100 attempts at most.
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) {
            return false;
        }
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            set_timeouts(fd.get(), answer_patience);
            std::string text_answer;
            // The shutdown has to come before the read: the running copy reads until end of stream
            // and answers only after that.
            if (!send_all(fd.get(), text) || ::shutdown(fd.get(), SHUT_WR) != 0 ||
                !receive_all(fd.get(), text_answer)) {
                return false;
            }
            const auto received = shell_common::decode_launch_answer(text_answer);
            if (!received) {
                return false;
            }
            m_answer = received->answer;
            // A pid above 0 makes this launch wait for that process to end; if it outlasts the
            // wait, the received answer is turned into a failure.
            if (received->pid > 0) {
                if (!os::wait_for_process_end(received->pid, answer_patience)) {
                    m_answer.code = 1;
                    m_answer.err += "brenvik-hub: the hub has not ended yet.\n";
                }
            }
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::cerr << "brenvik-hub: the running copy does not answer: " << std::strerror(errno) << '\n';
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void SingleInstance::listen(HandOverHandler handler)
{
    if (m_listen_fd < 0) {
        return;
    }
    m_handler = std::move(handler);
    ErrorSlot error;
    // On success the GSocket owns the descriptor; m_listen_fd keeps its number only to tell the
    // destructor that the socket path is this copy's to remove.
    auto socket = adopt(g_socket_new_from_fd(m_listen_fd, error.out()));
    if (!socket) {
        std::cerr << "brenvik-hub: a second launch cannot reach this copy: " << error.message() << '\n';
        return;
    }
    m_service = adopt(g_socket_service_new());
    if (g_socket_listener_add_socket(G_SOCKET_LISTENER(m_service.get()), socket.get(), nullptr, error.out()) == 0) {
        std::cerr << "brenvik-hub: a second launch cannot reach this copy: " << error.message() << '\n';
        return;
    }
    g_signal_connect(m_service.get(), "incoming", G_CALLBACK(&SingleInstance::on_incoming), this);
    g_socket_service_start(m_service.get());
}

gboolean SingleInstance::on_incoming(GSocketService* /*service*/, GSocketConnection* connection, GObject* /*source*/,
                                     gpointer self_pointer)
{
    auto& self = *static_cast<SingleInstance*>(self_pointer);
    GSocket* socket = g_socket_connection_get_socket(connection);
    // Only a copy of the hub run by the same user may hand over.
    ErrorSlot error;
    // The user id comes from the kernel's record of the peer, not from the message. Returning
    // without taking a reference lets GIO close the connection, so the peer gets no answer.
    auto credentials = adopt(g_socket_get_credentials(socket, error.out()));
    if (!credentials || g_credentials_get_unix_user(credentials.get(), nullptr) != ::getuid()) {
        return TRUE;
    }
    const int fd = g_socket_get_fd(socket);
    // GIO keeps its sockets non-blocking; this short exchange reads blockingly, and a peer that
    // sends nothing cannot hold the main loop for long.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return TRUE;
    }
    set_timeouts(fd, std::chrono::seconds(2));
    std::string text;
    if (!receive_all(fd, text)) {
        return TRUE;
    }
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // is_object test below.
    const Json message = Json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("arguments") || !message["arguments"].is_array() ||
        !message.contains("folder") || !message["folder"].is_string()) {
        return TRUE;
    }
    std::vector<std::string> arguments;
    for (const auto& argument : message["arguments"]) {
        if (argument.is_string()) {
            arguments.push_back(argument.get<std::string>());
        }
    }
    // The answer may come later, from another thread: the connection stays open until then.
    auto kept = std::shared_ptr<GSocketConnection>(G_SOCKET_CONNECTION(g_object_ref(connection)),
                                                   [](GSocketConnection* held) { g_object_unref(held); });
    // Every copy of the reply shares `kept`, so fd stays open until the last copy is gone. The
    // shutdown gives the waiting launch the end of stream that its receive_all needs.
    LaunchReply reply = [kept, fd](const LaunchAnswer& answer) {
        (void)send_all(fd, shell_common::encode_launch_answer(answer, static_cast<std::uint32_t>(::getpid())));
        (void)::shutdown(fd, SHUT_WR);
    };
    if (self.m_handler) {
        self.m_handler(arguments, std::filesystem::path(message["folder"].get<std::string>()), reply);
    } else {
        // Without a handler, the launch still gets a default answer instead of waiting for one.
        reply({});
    }
    return TRUE;
}

} // namespace brenvik_hub::linux_shell
