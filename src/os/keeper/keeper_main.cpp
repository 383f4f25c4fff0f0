// The keeper: a small process between the hub and the companion on Linux, so that the companion's
// whole process tree ends with the hub however the hub ends (a SIGKILL included).
//
//     brenvik-keeper REPORT_FD PROGRAM [ARGUMENT...]
//
// The hub starts it with the companion's folder, environment and standard handles in place and
// with a death signal (SIGTERM) tied to the hub. It makes itself a child subreaper, so every
// process below the companion whose parent ends is re-parented to it rather than to init, even
// one that left the companion's process group or session. It starts PROGRAM in a process group
// of its own, reports the companion's process id (or why it could not start) on REPORT_FD, and
// waits. When the companion exits, or a termination signal arrives (the hub's death signal), it
// ends every process it has inherited and then exits itself, with the companion's exit code
// when the companion ended first. The hub's own stop ends the keeper's tree from outside.

#include "os/keeper/report.hpp"
#include "os/process_tree_posix.hpp"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using brenvik_hub::os::posix::StartReport;

void send_report(int channel, StartReport report)
{
    while (::write(channel, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

// Ends every child of the keeper with all its descendants, and again for whatever is re-parented
// to the keeper meanwhile, until it has no child left.
void end_inherited()
{
    for (;;) {
        for (const pid_t child : brenvik_hub::os::posix::children_of(::getpid())) {
            brenvik_hub::os::posix::kill_process_tree(child);
            (void)::kill(child, SIGKILL);
        }
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) {
            return;
        }
    }
}

int exit_code(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int channel = -1;
    const std::string_view channel_text = argc > 1 ? argv[1] : "";
    const auto parsed = std::from_chars(channel_text.data(), channel_text.data() + channel_text.size(), channel);
    if (argc < 3 || parsed.ec != std::errc() || parsed.ptr != channel_text.data() + channel_text.size()) {
        std::fputs("usage: brenvik-keeper REPORT_FD PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // The companion must not inherit the channel past its exec: its end of file is the signal
    // that the program runs.
    if (::fcntl(channel, F_SETFD, FD_CLOEXEC) != 0) {
        return 127;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        send_report(channel, {errno, 0});
        return 127;
    }
    // Taken by sigwaitinfo below; blocked before the fork so that none is lost.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT}) {
        sigaddset(&handled, signal);
    }
    (void)::sigprocmask(SIG_BLOCK, &handled, nullptr);

    const pid_t keeper = ::getpid();
    const pid_t companion = ::fork();
    if (companion == 0) {
        sigset_t none;
        sigemptyset(&none);
        (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Its own process group, as the hub's tools expect; and it ends if the keeper is killed.
        if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
            send_report(channel, {errno, 0});
            ::_exit(127);
        }
        if (::getppid() != keeper) {
            ::_exit(127);
        }
        ::execv(argv[2], argv + 2);
        send_report(channel, {errno, 0});
        ::_exit(127);
    }
    if (companion < 0) {
        send_report(channel, {errno, 0});
        return 127;
    }
    send_report(channel, {0, companion});
    (void)::close(channel);

    int status = 0;
    bool companion_ended = false;
    while (!companion_ended) {
        siginfo_t info{};
        const int signal = ::sigwaitinfo(&handled, &info);
        if (signal < 0) {
            continue; // EINTR: nothing else can fail with a valid set
        }
        if (signal != SIGCHLD) {
            status = 128 + signal;
            break;
        }
        // Reaps the companion and any inherited process that has ended.
        for (int ended = 0;;) {
            const pid_t pid = ::waitpid(-1, &ended, WNOHANG);
            if (pid <= 0) {
                break;
            }
            if (pid == companion) {
                status = exit_code(ended);
                companion_ended = true;
            }
        }
    }
    end_inherited();
    return status;
}
