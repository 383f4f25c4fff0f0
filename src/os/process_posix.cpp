#include "os/process.hpp"

#include "os/hub_environment.hpp"
#include "os/keeper/report.hpp"
#include "os/posix_fd.hpp"
#include "os/process_tree_posix.hpp"
#include "os/thread_name.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <linux/close_range.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ; // NOLINT(readability-redundant-declaration): unistd.h declares it only for _GNU_SOURCE

namespace brenvik_hub::os {

namespace {

using posix::Fd;
using posix::open_pidfd;
using posix::send_signal;

struct Pipe {
    Fd read;
    Fd write;
};

OsResult<Pipe> make_pipe()
{
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::unexpected(last_os_error());
    }
    return Pipe{Fd(ends[0]), Fd(ends[1])};
}

// Reads one whole record from the start-up channel; none at end of file.
std::optional<posix::StartReport> read_report(const Fd& pipe)
{
    posix::StartReport report;
    for (;;) {
        const ssize_t got = ::read(pipe.get(), &report, sizeof report);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == static_cast<ssize_t>(sizeof report)) {
            return report;
        }
        return std::nullopt;
    }
}

// Only async-signal-safe calls from here to exec: the hub is multi-threaded.
[[noreturn]] void fail_child(int pipe, int code)
{
    const posix::StartReport report{code, 0};
    (void)!::write(pipe, &report, sizeof report);
    ::_exit(127);
}

void reset_signals_in_child()
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            (void)::sigaction(signal, &defaults, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Leaves 0, 1 and 2 open across exec and nothing else of the hub's.
void close_other_descriptors_on_exec(int max_fd)
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    for (int fd = 3; fd < max_fd; ++fd) {
        (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

int descriptor_limit()
{
    const long limit = ::sysconf(_SC_OPEN_MAX);
    return limit > 0 && limit < 1 << 20 ? static_cast<int>(limit) : 1 << 16;
}

// Strings kept alive in the parent for the child's execve.
struct ExecStrings {
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    void finish()
    {
        pointers.clear();
        for (auto& text : storage) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
    }
};

// The hub's environment without its own toolkit and engine settings, with overrides.
ExecStrings environment_with(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    ExecStrings environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::ranges::any_of(overrides, [&](const auto& item) { return item.first == name; });
        if (!replaced && !is_hub_only(name)) {
            environment.storage.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        std::string entry = name;
        entry += '=';
        entry += value;
        environment.storage.push_back(std::move(entry));
    }
    environment.finish();
    return environment;
}

// PR_SET_PDEATHSIG fires when the thread that forked the child ends, not the process. Every
// companion is therefore forked by this one thread, which lives until the process ends.
class Spawner {
public:
    static Spawner& instance()
    {
        // Never destroyed: its thread outlives every static destructor.
        static Spawner* const spawner = new Spawner();
        return *spawner;
    }

    // Runs work on the spawner thread and waits for its result.
    OsResult<Child> run(const std::function<OsResult<Child>()>& work)
    {
        OsResult<Child> result = std::unexpected(OsError{ECANCELED});
        Job job{[&] { result = work(); }, false};
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(&job);
        m_wake.notify_all();
        m_wake.wait(lock, [&] { return job.done; });
        return result;
    }

private:
    struct Job {
        std::function<void()> work;
        bool done = false;
    };

    Spawner()
    {
        std::thread([this] {
            name_this_thread("spawner");
            loop();
        }).detach();
    }

    [[noreturn]] void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            Job* job = m_jobs.front();
            m_jobs.pop_front();
            lock.unlock();
            job->work();
            lock.lock();
            // The waiter owns the job: after this it may be gone.
            job->done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job*> m_jobs;
};

// The keeper beside the executable (an installed hub), else the one of the build tree (a hub or a
// test run from there).
std::filesystem::path keeper_program()
{
    if (auto self = current_executable()) {
        auto beside = self->parent_path() / posix::keeper_name;
        std::error_code error;
        if (std::filesystem::is_regular_file(beside, error)) {
            return beside;
        }
    }
    return BRENVIK_KEEPER_BUILD_PATH;
}

} // namespace

// The hub's child is the keeper (see keeper/keeper_main.cpp); the process id it shows is the
// companion's, the one below the keeper. The keeper exits once the companion has.
struct Child::Impl {
    pid_t pid = 0; // the keeper
    Fd pidfd;      // the keeper's
    pid_t companion = 0;
    bool reaped = false;
    std::optional<std::uint32_t> code;

    Impl(pid_t process, Fd handle, pid_t program) : pid(process), pidfd(std::move(handle)), companion(program) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        // An exited child is reaped here so that dropping its record leaves no zombie; a live
        // one is left alone.
        (void)poll_exit();
    }

    void signal(int number) const
    {
        if (!reaped) {
            (void)send_signal(pidfd.get(), number);
        }
    }

    // Reaps the child when it has ended; never blocks.
    OsResult<bool> poll_exit()
    {
        if (reaped) {
            return true;
        }
        siginfo_t info{};
        for (;;) {
            if (::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG) == 0) {
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == ECHILD) {
                // Someone else reaped it (SIGCHLD ignored): it is gone all the same.
                reaped = true;
                return true;
            }
            return std::unexpected(last_os_error());
        }
        if (info.si_pid == 0) {
            return false;
        }
        note_exit(info);
        return true;
    }

    void note_exit(const siginfo_t& info)
    {
        reaped = true;
        const bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        code = static_cast<std::uint32_t>(signalled ? 128 + info.si_status : info.si_status);
    }
};

Child::Child(std::unique_ptr<Impl> impl) noexcept : m_impl(std::move(impl))
{
}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

std::uint32_t Child::id() const noexcept
{
    return static_cast<std::uint32_t>(m_impl->companion);
}

OsResult<bool> Child::has_exited()
{
    return m_impl->poll_exit();
}

std::optional<std::uint32_t> Child::exit_code() const
{
    return m_impl->code;
}

void Child::end_tree()
{
    if (m_impl->reaped) {
        return;
    }
    // The keeper ends everything below it on SIGTERM, reaps it and exits, so that nothing is
    // left a zombie of init. A keeper that does not manage within the bound (stopped by someone,
    // say) has its tree ended from here.
    m_impl->signal(SIGTERM);
    pollfd ended{m_impl->pidfd.get(), POLLIN, 0};
    constexpr int keeper_bound_ms = 5000;
    int ready = 0;
    while ((ready = ::poll(&ended, 1, keeper_bound_ms)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) {
        posix::kill_process_tree(m_impl->pid);
    }
}

void Child::terminate()
{
    m_impl->signal(SIGKILL);
}

void Child::wait()
{
    if (m_impl->reaped) {
        return;
    }
    siginfo_t info{};
    int result = 0;
    while ((result = ::waitid(P_PIDFD, static_cast<id_t>(m_impl->pidfd.get()), &info, WEXITED)) != 0 &&
           errno == EINTR) {
    }
    if (result == 0) {
        m_impl->note_exit(info);
    }
    m_impl->reaped = true;
}

bool Child::wait_for(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto exited = m_impl->poll_exit();
        if (!exited) {
            return false; // the question failed: nothing to wait on
        }
        if (*exited) {
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ended{m_impl->pidfd.get(), POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000))) < 0 &&
            errno != EINTR) {
            return false;
        }
    }
}

OsResult<Child> spawn(const LaunchSpec& spec)
{
    const std::string keeper = keeper_program().string();
    ExecStrings environment = environment_with(spec.environment);
    const std::string folder = spec.working_folder.string();
    const int output = spec.standard_output != nullptr ? static_cast<int>(spec.standard_output->native()) : -1;
    const int error = spec.standard_error != nullptr ? static_cast<int>(spec.standard_error->native()) : -1;
    const int max_fd = descriptor_limit();

    return Spawner::instance().run([&]() -> OsResult<Child> {
        Fd null_input(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (!null_input.valid()) {
            return std::unexpected(last_os_error());
        }
        auto channel = make_pipe();
        if (!channel) {
            return std::unexpected(channel.error());
        }
        // The keeper runs the program: brenvik-keeper REPORT_FD PROGRAM ARGUMENT...
        ExecStrings arguments;
        arguments.storage = {keeper, std::to_string(channel->write.get()), spec.program.string()};
        arguments.storage.insert(arguments.storage.end(), spec.arguments.begin(), spec.arguments.end());
        arguments.finish();
        const pid_t parent = ::getpid();

        // No handler of the hub may run in the child between fork and exec.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        (void)::pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int report = channel->write.get();
            if (::setpgid(0, 0) != 0) {
                fail_child(report, errno);
            }
            // SIGTERM, not SIGKILL: the keeper takes it as its cue to end the companion's tree.
            if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
                fail_child(report, errno);
            }
            // The hub may have died before the death signal was armed.
            if (::getppid() != parent) {
                ::_exit(127);
            }
            // Moved above 2 first, so that no target overwrites a source still to be copied.
            const int in = ::fcntl(null_input.get(), F_DUPFD_CLOEXEC, 3);
            const int out = ::fcntl(output >= 0 ? output : null_input.get(), F_DUPFD_CLOEXEC, 3);
            const int err = ::fcntl(error >= 0 ? error : null_input.get(), F_DUPFD_CLOEXEC, 3);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
                fail_child(report, errno);
            }
            if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
                fail_child(report, errno);
            }
            close_other_descriptors_on_exec(max_fd);
            // The channel alone goes on to the keeper.
            if (::fcntl(report, F_SETFD, 0) != 0) {
                fail_child(report, errno);
            }
            reset_signals_in_child();
            ::execve(keeper.c_str(), arguments.pointers.data(), environment.pointers.data());
            fail_child(report, errno);
        }
        const int fork_error = errno;
        (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (pid < 0) {
            return std::unexpected(OsError{fork_error});
        }
        // Nothing else in the hub waits for arbitrary children, so the id is still this child's.
        Fd pidfd(open_pidfd(pid));
        const OsError pidfd_error = last_os_error();
        channel->write.reset();
        // The companion's id first; then an error record if its program could not be executed,
        // or end of file once it has been.
        const auto started = read_report(channel->read);
        auto failure = started ? std::optional<int>() : std::optional<int>(EIO);
        if (started && started->error != 0) {
            failure = started->error;
        } else if (started) {
            if (const auto later = read_report(channel->read)) {
                failure = later->error != 0 ? later->error : EIO;
            }
        }
        if (failure || !pidfd.valid()) {
            (void)::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return std::unexpected(failure ? OsError{*failure} : pidfd_error);
        }
        return Child(std::make_unique<Child::Impl>(pid, std::move(pidfd), static_cast<pid_t>(started->pid)));
    });
}

OsResult<void> start_detached(const std::filesystem::path& program, std::string_view argument)
{
    ExecStrings arguments;
    arguments.storage.push_back(program.string());
    arguments.storage.emplace_back(argument);
    arguments.finish();
    const std::string path = program.string();
    const int max_fd = descriptor_limit();
    const ExecStrings environment = environment_with({});

    auto channel = make_pipe();
    if (!channel) {
        return std::unexpected(channel.error());
    }
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    (void)::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The middle process exits at once, so the program is adopted by init and never
        // becomes a zombie of the hub.
        const int report = channel->write.get();
        const pid_t program_pid = ::fork();
        if (program_pid < 0) {
            fail_child(report, errno);
        }
        if (program_pid > 0) {
            ::_exit(0);
        }
        (void)::setsid();
        close_other_descriptors_on_exec(max_fd);
        reset_signals_in_child();
        ::execve(path.c_str(), arguments.pointers.data(), environment.pointers.data());
        fail_child(report, errno);
    }
    const int fork_error = errno;
    (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (middle < 0) {
        return std::unexpected(OsError{fork_error});
    }
    channel->write.reset();
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (const auto report = read_report(channel->read); report && report->error != 0) {
        return std::unexpected(OsError{report->error});
    }
    return {};
}

std::filesystem::path find_program(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos) {
        return std::filesystem::path(name);
    }
    const char* search = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): read only
    std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        // An empty or relative entry ("", ".", "bin") would search the current folder, or one
        // below it, where a planted program of the same name could be picked up: never searched.
        if (!std::filesystem::path(folder).is_absolute()) {
            continue;
        }
        auto candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::filesystem::path(name);
}

OsResult<std::filesystem::path> current_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected(OsError{error.value()});
    }
    return path;
}

} // namespace brenvik_hub::os
