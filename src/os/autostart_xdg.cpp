#include "os/autostart_xdg.hpp"

#include "os/environment.hpp"
#include "os/os_error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brenvik_hub::os {

namespace {

// Any program of this name is a copy of the hub.
constexpr std::string_view hub_program_name = "brenvik-hub";
// Larger files are no autostart entry of ours.
constexpr std::size_t max_entry_bytes = std::size_t{64} * 1024;

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0) {
            (void)::close(m_fd);
        }
    }
    [[nodiscard]] int get() const noexcept { return m_fd; }
    // Closes now and reports the result (a failed close can mean lost data).
    [[nodiscard]] bool close_checked() noexcept
    {
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The whole file; a missing file is ENOENT, a folder EISDIR, a file over the limit EFBIG.
OsResult<std::string> read_small_file(const std::filesystem::path& path)
{
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::unexpected(last_os_error());
    }
    std::string content;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
        if (content.size() > max_entry_bytes) {
            return std::unexpected(OsError{EFBIG});
        }
    }
}

// Writes beside the target and renames over it, so a reader never sees half an entry.
OsResult<void> write_atomically(const std::filesystem::path& path, std::string_view content)
{
    // Appended piece by piece: g++ 12 at -O3 misreads `"." + name` as an overlapping copy.
    std::string hidden_name = ".";
    hidden_name += path.filename().string();
    hidden_name += ".XXXXXX";
    std::string temp_name = (path.parent_path() / hidden_name).string();
    Descriptor file(::mkostemp(temp_name.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return std::unexpected(last_os_error());
    }
    const auto give_up = [&temp_name](OsError error) -> OsResult<void> {
        (void)::unlink(temp_name.c_str());
        return std::unexpected(error);
    };
    while (!content.empty()) {
        const ssize_t written = ::write(file.get(), content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return give_up(last_os_error());
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    // mkostemp creates the file private to the user; an entry is ordinarily readable by all.
    if (::fchmod(file.get(), 0644) != 0 || ::fsync(file.get()) != 0) {
        return give_up(last_os_error());
    }
    if (!file.close_checked()) {
        return give_up(last_os_error());
    }
    if (::rename(temp_name.c_str(), path.c_str()) != 0) {
        return give_up(last_os_error());
    }
    return {};
}

class XdgAutostart final : public AutostartFacility {
public:
    XdgAutostart(AutostartSettings settings, std::filesystem::path folder)
        : m_settings(std::move(settings)), m_folder(std::move(folder))
    {
    }

    std::expected<void, std::string> enable() override
    {
        if (m_folder.empty()) {
            return std::unexpected(std::string(no_folder));
        }
        const std::string program = m_settings.executable.string();
        // TryExec names the program itself, so once it is gone (a removed package) the session
        // skips the entry instead of failing to start it at every log-on.
        std::string content = "[Desktop Entry]\nType=Application\nName=" + m_settings.name +
                              "\nExec=" + desktop_entry::exec_value(program, m_settings.arguments) +
                              "\nTryExec=" + desktop_entry::string_value(program) +
                              "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        // A desktop entry is UTF-8; the session would refuse one that is not.
        if (!desktop_entry::parse(content)) {
            return std::unexpected(std::string("The path of the hub's program is not UTF-8 text."));
        }
        std::error_code error;
        std::filesystem::create_directories(m_folder, error);
        if (error) {
            return std::unexpected(OsError{error.value()}.text());
        }
        if (auto written = write_atomically(entry_path(), content); !written) {
            return std::unexpected(written.error().text());
        }
        return {};
    }

    std::expected<void, std::string> disable() override
    {
        if (m_folder.empty()) {
            return std::unexpected(std::string(no_folder));
        }
        // unlink never removes a folder of that name: it fails with EISDIR and the folder stays.
        if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) {
            return std::unexpected(last_os_error().text());
        }
        return {};
    }

    std::expected<bool, std::string> is_enabled() override
    {
        if (m_folder.empty()) {
            return std::unexpected(std::string(no_folder));
        }
        auto content = read_small_file(entry_path());
        if (!content) {
            if (content.error().code == ENOENT || content.error().code == ENOTDIR) {
                return false;
            }
            return std::unexpected(content.error().text());
        }
        auto keys = desktop_entry::parse(*content);
        if (!keys) {
            return std::unexpected(std::move(keys.error()));
        }
        if (!keys->contains("Exec")) {
            return std::unexpected(std::string("The autostart entry has no Exec line."));
        }
        return desktop_entry::is_switched_on(*keys);
    }

    void remove_stale_entries() override
    {
        if (m_folder.empty() || m_settings.executable.empty()) {
            return;
        }
        std::vector<std::filesystem::path> stale;
        std::error_code error;
        for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() == ".desktop" && it->is_regular_file(error) && !error && is_stale(path)) {
                stale.push_back(path);
            }
        }
        // Removed after the listing, so the iteration never sees the folder change under it.
        for (const auto& path : stale) {
            (void)::unlink(path.c_str());
        }
    }

private:
    static constexpr std::string_view no_folder = "Could not find the user's configuration folder.";

    [[nodiscard]] std::filesystem::path entry_path() const { return m_folder / autostart_entry_name; }

    // Another copy's entry: its program is named brenvik-hub but is not the running executable
    // (compared in lower case, or as the same file). Anything unreadable is left alone.
    [[nodiscard]] bool is_stale(const std::filesystem::path& path) const
    {
        const auto content = read_small_file(path);
        if (!content) {
            return false;
        }
        const auto keys = desktop_entry::parse(*content);
        if (!keys) {
            return false;
        }
        const auto exec = keys->find("Exec");
        if (exec == keys->end()) {
            return false;
        }
        const auto arguments = desktop_entry::split_exec(exec->second);
        if (!arguments || arguments->empty()) {
            return false;
        }
        const std::filesystem::path program(arguments->front());
        if (lower(program.filename().string()) != hub_program_name) {
            return false;
        }
        if (lower(program.string()) == lower(m_settings.executable.string())) {
            return false;
        }
        std::error_code error;
        return !(std::filesystem::equivalent(program, m_settings.executable, error) && !error);
    }

    AutostartSettings m_settings;
    std::filesystem::path m_folder;
};

std::filesystem::path default_autostart_folder()
{
    if (const auto config = environment_variable("XDG_CONFIG_HOME")) {
        if (std::filesystem::path folder(*config); folder.is_absolute()) {
            return folder / "autostart";
        }
    }
    if (const auto home = environment_variable("HOME")) {
        if (std::filesystem::path folder(*home); folder.is_absolute()) {
            return folder / ".config" / "autostart";
        }
    }
    return {};
}

} // namespace

std::unique_ptr<AutostartFacility> make_xdg_autostart(AutostartSettings settings,
                                                      std::filesystem::path autostart_folder)
{
    return std::make_unique<XdgAutostart>(std::move(settings), std::move(autostart_folder));
}

std::unique_ptr<AutostartFacility> make_autostart(AutostartSettings settings)
{
    return make_xdg_autostart(std::move(settings), default_autostart_folder());
}

} // namespace brenvik_hub::os
