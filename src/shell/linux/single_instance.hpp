#pragma once

#include "core/shell.hpp"
#include "shell/linux/glib_ptr.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brenvik_hub::linux_shell {

using HandOverHandler = SecondLaunchHandler;

// One hub per user. The first copy holds a lock file and listens on a local socket beside it,
// both in a private folder of $XDG_RUNTIME_DIR named after the identifier; a later copy finds
// the lock taken, sends its arguments and working folder over the socket and ends. A crashed
// copy's lock goes away with its process, and its left-over socket is replaced. The first copy
// answers each hand-over with what the later copy prints and exits with, and, when it is
// ending, its process id, for which the later copy waits.
class SingleInstance {
public:
    enum class Role { First, HandedOver, HandOverFailed };

    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Decides this copy's role; a later copy hands over before returning.
    [[nodiscard]] Role claim(const std::vector<std::string>& arguments);
    // The first copy answers hand-overs on the main loop from now on.
    void listen(HandOverHandler handler);
    // After HandedOver or HandOverFailed: the running copy's answer.
    [[nodiscard]] const LaunchAnswer& answer() const noexcept { return m_answer; }

private:
    [[nodiscard]] bool hand_over(const std::vector<std::string>& arguments);
    static gboolean on_incoming(GSocketService* service, GSocketConnection* connection, GObject* source, gpointer self);

    std::filesystem::path m_folder;
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    GObjectPtr<GSocketService> m_service;
    HandOverHandler m_handler;
    LaunchAnswer m_answer;
};

// The private folder for the lock and the socket, created 0700 when missing; an existing one
// must be a real folder of ours that nobody else can enter.
[[nodiscard]] std::filesystem::path instance_folder();
[[nodiscard]] bool ensure_private_folder(const std::filesystem::path& folder, std::string& why);

} // namespace brenvik_hub::linux_shell
