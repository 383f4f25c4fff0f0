#include "shell/linux/run.hpp"

#include "core/hub.hpp"
#include "core/identity.hpp"
#include "core/run.hpp"
#include "os/hub_environment.hpp"
#include "shell/linux/gtk_shell_builder.hpp"
#include "shell/linux/ui_process_egl.hpp"

#include <gtk/gtk.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik_hub::linux_shell {

namespace {

#ifdef BRENVIK_TEST_AUTOMATION
// Tests run their own companion on a free port; only builds made for tests read this.
void apply_test_overrides(HubConfig& config)
{
    const char* port = std::getenv("BRENVIK_TEST_COMPANION_PORT");
    if (port == nullptr) {
        return;
    }
    const std::string_view text(port);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value > 0 && value <= 65535) {
        config.companion_port = static_cast<std::uint16_t>(value);
    }
}
#else
void apply_test_overrides(HubConfig& /*config*/)
{
}
#endif

} // namespace

int run(int argc, char** argv)
{
    // A write beyond the file-size limit (RLIMIT_FSIZE, a quota-like cap) would otherwise end the
    // hub with SIGXFSZ; ignored, the write fails with EFBIG and the command that made it says so.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    hide_egl_from_ui_process();
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    // Wayland lets no client place its own windows; the popup and the toast need that, so the
    // hub runs through XWayland there.
    gdk_set_allowed_backends("x11");
    // Settings for the hub's own toolkit and pages, never passed on to what the hub opens.
    // The windows draw no GL of their own; skipping GDK's GLX set-up saves start-up time and
    // memory. The web engine sets up its own rendering either way.
    os::set_for_hub_only("GDK_GL", "disable");
    // The engine's system memory monitor wakes the hub every 5 s to parse its cgroup files one
    // byte per read, the largest share of the hub's idle CPU once no page polls. Each web process
    // still checks its own memory against its limit.
    os::set_for_hub_only("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
    // The engine's own allocator returns memory through a scavenger thread that wakes about ten
    // times after every bit of script work, so each poll of the hidden setup page cost a dozen
    // wake-ups in the web process. The pages are the hub's own, never outside content, so the
    // engine can use the system allocator, as the rest of the desktop does. The engine's code in
    // the hub reads this when its libraries load, after this point (the web pages module).
    os::set_for_hub_only("Malloc", "1");
    // The pages run a few small handlers and a poll every few seconds, which the interpreter
    // serves as well; without the JIT the web process keeps about 3 MiB less (compiled code and
    // the compiler's own) and the hub about 1 MiB.
    os::set_for_hub_only("JSC_useJIT", "0");
    // The pages' heaps are small: collected on the thread that ran the script, a collection wakes
    // no marker or collector thread of its own after each poll.
    os::set_for_hub_only("JSC_numberOfGCMarkers", "1");
    os::set_for_hub_only("JSC_useConcurrentGC", "0");
    g_set_prgname(std::string(identity::executable_name).c_str());
    g_set_application_name(std::string(identity::product_name).c_str());

    HubConfig config = default_config(arguments);
    apply_test_overrides(config);
    GtkShellBuilder builder(std::move(arguments));
    const int code = run_hub(builder, std::move(config));
    return builder.hand_over_failed() ? EXIT_FAILURE : code;
}

} // namespace brenvik_hub::linux_shell
