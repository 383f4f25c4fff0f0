#include "os/process.hpp"

#include "os/win32/command_line.hpp"
#include "os/win32/handle.hpp"
#include "os/win32/launch.hpp"
#include "os/win32/text.hpp"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

namespace brenvik_hub::os {

using win32::UniqueHandle;

struct Child::Impl {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD id = 0;
};

namespace {

std::unexpected<OsError> error(DWORD code)
{
    return std::unexpected(OsError{static_cast<long>(code)});
}

HANDLE handle_of(const File* file)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): File keeps the handle's value as an integer
    return file != nullptr && file->is_open() ? reinterpret_cast<HANDLE>(file->native()) : nullptr;
}

// A program given by name alone is looked up like any other; the system's own lookup would try
// the hub's current folder first.
OsResult<std::filesystem::path> resolve(const std::filesystem::path& program)
{
    if (program.native().find(L'"') != std::wstring::npos) {
        return error(ERROR_INVALID_NAME);
    }
    if (program.has_parent_path()) {
        return program;
    }
    auto found = find_program(win32::to_utf8(program.native()));
    if (!found.has_parent_path()) {
        return error(ERROR_FILE_NOT_FOUND);
    }
    return found;
}

OsResult<std::wstring> command_line_for(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::vector<std::wstring> wide;
    wide.reserve(arguments.size());
    for (const auto& argument : arguments) {
        // A NUL would end the command line early and swallow the arguments after it.
        if (argument.find('\0') != std::string::npos) {
            return error(ERROR_INVALID_PARAMETER);
        }
        wide.push_back(win32::to_wide(argument));
    }
    return win32::build_command_line(program, wide);
}

OsResult<UniqueHandle> open_null_device()
{
    const HANDLE device = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_os_error());
    }
    return UniqueHandle(device);
}

// The job every companion the hub starts runs in. Nothing ties a child process to its parent
// on Windows: a hub ended from Task Manager, or one that crashed, would leave the companion and
// what it started running. The job is closed only when the hub's process ends, however it ends,
// and then takes its processes with it. Made once and kept for the life of the process.
HANDLE companion_job()
{
    static const HANDLE job = [] {
        HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) {
            return HANDLE{nullptr};
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(made);
            return HANDLE{nullptr};
        }
        return made;
    }();
    return job;
}

} // namespace

Child::Child(std::unique_ptr<Impl> impl) noexcept : m_impl(std::move(impl))
{
}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

std::uint32_t Child::id() const noexcept
{
    return m_impl->id;
}

std::optional<std::uint32_t> Child::exit_code() const
{
    DWORD code = 0;
    if (::WaitForSingleObject(m_impl->process.get(), 0) != WAIT_OBJECT_0 ||
        ::GetExitCodeProcess(m_impl->process.get(), &code) == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(code);
}

OsResult<bool> Child::has_exited()
{
    switch (::WaitForSingleObject(m_impl->process.get(), 0)) {
    case WAIT_OBJECT_0:
        return true;
    case WAIT_TIMEOUT:
        return false;
    default:
        return std::unexpected(last_os_error());
    }
}

void Child::end_tree()
{
    // The system tool walks the tree by parent process ids; whether it manages is checked by the
    // termination and the wait that follow, so its own outcome is not read.
    win32::ProcessLaunch launch;
    const auto tool = resolve("taskkill");
    if (!tool) {
        return;
    }
    launch.program = *tool;
    const std::vector<std::wstring> arguments{L"/PID", std::to_wstring(m_impl->id), L"/T", L"/F"};
    launch.command_line = win32::build_command_line(launch.program, arguments);
    launch.creation_flags = CREATE_NO_WINDOW;
    launch.standard_handles = win32::own_standard_handles();
    launch.standard_handles_required = false;
    if (auto started = win32::create_process(launch)) {
        // A tool that hangs (its own tree walk refused, a machine under load) holds up nobody's
        // stop for long: the termination that follows ends the companion itself.
        constexpr DWORD tool_limit_ms = 10000;
        ::WaitForSingleObject(started->process.get(), tool_limit_ms);
    }
}

void Child::terminate()
{
    ::TerminateProcess(m_impl->process.get(), 1);
}

void Child::wait()
{
    ::WaitForSingleObject(m_impl->process.get(), INFINITE);
}

bool Child::wait_for(std::chrono::milliseconds limit)
{
    const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE - 1);
    return ::WaitForSingleObject(m_impl->process.get(), static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

OsResult<Child> spawn(const LaunchSpec& spec)
{
    auto program = resolve(spec.program);
    if (!program) {
        return std::unexpected(program.error());
    }
    auto command_line = command_line_for(*program, spec.arguments);
    if (!command_line) {
        return std::unexpected(command_line.error());
    }
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    entries.reserve(spec.environment.size());
    for (const auto& [name, value] : spec.environment) {
        entries.emplace_back(win32::to_wide(name), win32::to_wide(value));
    }
    auto environment = win32::environment_with(entries);
    if (!environment) {
        return std::unexpected(environment.error());
    }
    auto null_device = open_null_device();
    if (!null_device) {
        return std::unexpected(null_device.error());
    }

    win32::ProcessLaunch launch;
    launch.program = *program;
    launch.command_line = std::move(*command_line);
    // Suspended until it is in the hub's job, so nothing it starts escapes the job.
    launch.creation_flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
    launch.environment = std::move(*environment);
    launch.working_folder = spec.working_folder;
    launch.standard_handles = {null_device->get(), handle_of(spec.standard_output), handle_of(spec.standard_error)};
    auto started = win32::create_process(launch);
    if (!started) {
        return std::unexpected(started.error());
    }
    // Where the job cannot be had (or the hub's own job forbids another), the companion runs as
    // before, without it: a stop still ends it.
    if (const HANDLE job = companion_job(); job != nullptr) {
        ::AssignProcessToJobObject(job, started->process.get());
    }
    if (::ResumeThread(started->thread.get()) == static_cast<DWORD>(-1)) {
        const OsError failed = last_os_error();
        ::TerminateProcess(started->process.get(), 1);
        return std::unexpected(failed);
    }
    auto impl = std::make_unique<Child::Impl>();
    impl->process = std::move(started->process);
    impl->thread = std::move(started->thread);
    impl->id = started->id;
    return Child(std::move(impl));
}

OsResult<void> start_detached(const std::filesystem::path& program, std::string_view argument)
{
    auto resolved = resolve(program);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    auto command_line = command_line_for(*resolved, {std::string(argument)});
    if (!command_line) {
        return std::unexpected(command_line.error());
    }
    win32::ProcessLaunch launch;
    launch.program = *resolved;
    launch.command_line = std::move(*command_line);
    launch.standard_handles = win32::own_standard_handles();
    launch.standard_handles_required = false;
    // The handles close here; the program runs on by itself.
    auto started = win32::create_process(launch);
    if (!started) {
        return std::unexpected(started.error());
    }
    return {};
}

std::filesystem::path find_program(std::string_view name)
{
    std::filesystem::path given(win32::to_wide(name));
    if (name.empty() || given.has_parent_path()) {
        return given;
    }
    // System folders first, then PATH; never the current folder or the hub's own folder, where a
    // planted file of the same name could be picked up.
    std::wstring search;
    for (const auto& folder : {win32::system_folder(), win32::windows_folder()}) {
        if (folder) {
            search += folder->native() + L";";
        }
    }
    if (const DWORD length = ::GetEnvironmentVariableW(L"PATH", nullptr, 0); length > 0) {
        std::wstring path(length, L'\0');
        const DWORD written = ::GetEnvironmentVariableW(L"PATH", path.data(), length);
        path.resize(written < length ? written : 0);
        // Only absolute entries: an empty or relative one (".", "bin", "\\tools", "C:tools") is
        // taken from the current folder or drive, where a planted program could be picked up.
        std::wstring_view rest = path;
        while (!rest.empty()) {
            const auto end = rest.find(L';');
            std::wstring_view entry = rest.substr(0, end);
            rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 1);
            if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
                entry = entry.substr(1, entry.size() - 2);
            }
            if (!entry.empty() && std::filesystem::path(entry).is_absolute()) {
                search += std::wstring(entry) + L";";
            }
        }
    }
    const std::wstring& wide_name = given.native();
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::SearchPathW(search.c_str(), wide_name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                           found.data(), nullptr);
        if (length == 0) {
            return given;
        }
        if (length < found.size()) {
            found.resize(length);
            return found;
        }
        found.resize(length);
    }
}

OsResult<std::filesystem::path> current_executable()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::unexpected(last_os_error());
        }
        // A full buffer means the name was cut off.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace brenvik_hub::os
