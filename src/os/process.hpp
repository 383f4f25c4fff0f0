#pragma once

#include "os/file.hpp"
#include "os/os_error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvik_hub::os {

struct LaunchSpec {
    std::filesystem::path program;
    // Each element arrives in the child as exactly one argument.
    std::vector<std::string> arguments;
    std::filesystem::path working_folder;
    // Added to the hub's own environment, replacing entries of the same names.
    std::vector<std::pair<std::string, std::string>> environment;
    // Standard input is always the null device; these become standard output and error.
    const File* standard_output = nullptr;
    const File* standard_error = nullptr;
};

// A child process this hub started and still owns. On Linux it is held through a pidfd, so no
// signal can reach a recycled process id; on Windows through its process and thread handles.
class Child {
public:
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child(); // closes the handles; never kills

    [[nodiscard]] std::uint32_t id() const noexcept;
    // Asks without waiting: true when the process has exited.
    [[nodiscard]] OsResult<bool> has_exited();
    // Once it has been seen to exit: its exit code (on Linux the keeper's, which is the
    // companion's, or 128 + N when signal N ended it).
    [[nodiscard]] std::optional<std::uint32_t> exit_code() const;
    // Ends the child and every process it started (its process group and descendants that
    // left it), forcibly; waits for the tool or the signals to be delivered.
    void end_tree();
    // Forced termination of the child itself (exit code 1 on Windows, SIGKILL on POSIX).
    void terminate();
    // Waits until the child has ended and reaps it.
    void wait();
    // Waits at most `limit` for the child to end; true when it has ended (and is reaped). A
    // termination that was refused leaves it running, and nobody waits for it for ever.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds limit);

    struct Impl;
    explicit Child(std::unique_ptr<Impl> impl) noexcept;

private:
    std::unique_ptr<Impl> m_impl;
};

// Starts the companion-style child: own process group (POSIX) or no console (Windows), standard
// input from the null device, no handle of the hub inherited except the two given ones. The
// child and everything it started also end when the hub ends, however it ends: on Linux through
// the keeper, a small process between the hub and the child that is tied to the hub by a death
// signal and adopts the child's orphans (id() is still the child's own); on Windows through a job
// object that ends with the hub's process.
[[nodiscard]] OsResult<Child> spawn(const LaunchSpec& spec);

// Starts program with exactly one argument, inheriting environment, folder and standard handles,
// and forgets it (no handle kept, nothing waited for, no zombie left behind).
[[nodiscard]] OsResult<void> start_detached(const std::filesystem::path& program, std::string_view argument);

// Resolves a program name on the search path (PATH); returns the name unchanged when not found.
[[nodiscard]] std::filesystem::path find_program(std::string_view name);

// Full path of the running executable.
[[nodiscard]] OsResult<std::filesystem::path> current_executable();

} // namespace brenvik_hub::os
