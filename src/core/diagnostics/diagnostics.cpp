/*
 * Builds a plain-text report on the hub and puts it on the clipboard on request. diagnostics_text
 * asks the hub, the shell and the OS layer for one fact after another and appends a line for each,
 * with a fallback wording where a fact can't be had. The two log sections come last: read_tail
 * reads the end of a file, last_lines trims it, and companion lines also go through hosts_only.
 * shorten_profile then runs over the finished text.
 */
#include "core/diagnostics/diagnostics.hpp"

#include "core/browsers/snapshot.hpp"
#include "core/companion/answer.hpp"
#include "core/data_dir.hpp"
#include "core/diagnostics/redaction.hpp"
#include "core/dispatcher.hpp"
#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/log/hub_log.hpp"
#include "core/texts/texts.hpp"
#include "os/environment.hpp"
#include "os/port_owner.hpp"
#include "os/system_version.hpp"

#include <fstream>
#include <iterator>

namespace brenvik_hub {

namespace {

// The 64 KiB tail is cut first, so fewer than 40 lines come out when they average more than about
// 1638 bytes. The section titles below spell out 40 and 20 and have to change with these
// constants.
constexpr std::size_t hub_log_lines = 40;
constexpr std::size_t companion_log_lines = 20;
// Only the end of each log is read, however large it has grown.
constexpr std::streamoff tail_bytes = std::streamoff{64} * 1024;

std::string read_tail(const std::filesystem::path& path)
{
    // Binary mode keeps the offsets of tellg and seekg in plain bytes; text mode on Windows would
    // translate line ends.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    file.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(file.tellg());
    const auto start = size > tail_bytes ? size - tail_bytes : 0;
    file.seekg(start);
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (start > 0) {
        // Drop the line the cut went through.
        const auto feed = text.find('\n');
        // A 100 KiB file is read from 36 KiB on. If the 64 KiB hold no line feed all of it goes,
        // because a URL in companion.log that lost its scheme to the cut would get past
        // hosts_only.
        text.erase(0, feed == std::string::npos ? text.size() : feed + 1);
    }
    return text;
}

std::string port_owner_text(std::uint16_t port)
{
    switch (os::loopback_listener_owner(port)) {
    case os::PortOwner::ThisUser:
        return "this account";
    case os::PortOwner::OtherAccount:
        return "another account";
    case os::PortOwner::Unknown:
        break;
    }
    return "unknown (no listener, or the system names none)";
}

std::string section(std::string_view title, std::string_view body)
{
    std::string text = "--- " + std::string(title) + " ---\n" + std::string(body);
    // With an empty body the title's own line feed is the last character, so no blank line is
    // added.
    if (!text.ends_with('\n')) {
        text += '\n';
    }
    return text;
}

} // namespace

std::string diagnostics_text(Hub& hub)
{
    Shell& shell = hub.shell();
    const auto port = hub.config().companion_port;
    const auto snapshot = setup_snapshot(hub);
    const std::string engine = shell.web_engine_version();

    std::string text = std::string(identity::product_name) + " " + std::string(identity::version) + " (" +
                       std::string(identity::executable_name) + ", built with " +
#if defined(__clang__)
                       "clang " + __clang_version__
#elif defined(__GNUC__)
                       "GCC " + __VERSION__
#else
                       "an unknown compiler"
#endif
                       + ")\n";
    text += "System: " + os::system_description() + "\n";
    text += "Web engine: " + (engine.empty() ? std::string("unknown") : engine) + "\n";
    text += "Companion status: " + to_json(snapshot.companion).dump() + "\n";
    text += "Port 127.0.0.1:" + std::to_string(port) + " held by: " + port_owner_text(port) + "\n";
    text += "Extension: " + std::string(snapshot.extension.connected ? "connected" : "not connected") + ", version " +
            snapshot.extension.version.value_or("none") + "\n";
    text += "Browsers:";
    for (const auto& browser : snapshot.browsers) {
        text += " " + browser.id + (browser.installed ? " installed," : " not installed,");
    }
    // Takes off the comma after the last browser; with no browsers the line ends in a colon and
    // stays.
    if (text.ends_with(',')) {
        text.pop_back();
    }
    text += "\n";
    // A failed query is shown with its error, so that it can't be mistaken for "off".
    const auto autostart = hub.autostart().is_enabled();
    text +=
        "Start at log-on: " + (autostart ? std::string(*autostart ? "on" : "off") : "unknown: " + autostart.error()) +
        "\n";

    std::string hub_log = "(none)";
    std::string companion_log = "(none)";
    // Without a data folder both logs stay at "(none)"; a log that can't be opened gives an empty
    // section instead.
    if (const auto folder = hub_data_dir(shell)) {
        hub_log = last_lines(read_tail(*folder / hub_log_name), hub_log_lines);
        std::string lines;
        // The pieces are copied out of tail, which dies with the lambda; the returned vector lives
        // until the loop ends.
        for (const auto& line : [&] {
                 std::vector<std::string> split;
                 const std::string tail = last_lines(read_tail(*folder / companion_log_name), companion_log_lines);
                 std::size_t from = 0;
                 while (from < tail.size()) {
                     const auto feed = tail.find('\n', from);
                     split.push_back(tail.substr(from, feed == std::string::npos ? std::string::npos : feed - from));
                     from = feed == std::string::npos ? tail.size() : feed + 1;
                 }
                 return split;
             }()) {
            lines += hosts_only(line) + "\n";
        }
        companion_log = lines;
    }
    text += section("hub.log, last 40 lines", hub_log);
    text += section("companion.log, last 20 lines, addresses cut to their hosts", companion_log);
    // Same profile marks as the hub's log, for the paths in the records above.
#ifdef _WIN32
    const auto profile = os::environment_variable("USERPROFILE");
#else
    const auto profile = os::environment_variable("HOME");
#endif
    // Runs last so that paths in the status record and the error texts are shortened as well as
    // those in the logs.
    return shorten_profile(text, profile.value_or(std::string()));
}

Result<void> copy_diagnostics(Hub& hub)
{
    if (!hub.shell().copy_to_clipboard(diagnostics_text(hub))) {
        return fail(texts::english("core.diagnostics_copy"));
    }
    return {};
}

} // namespace brenvik_hub
