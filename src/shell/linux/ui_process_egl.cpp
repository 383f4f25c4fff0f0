#include "shell/linux/ui_process_egl.hpp"

#include "os/hub_environment.hpp"

#include <atomic>
#include <cstdlib>

namespace brenvik_hub::linux_shell {

namespace {

constexpr const char* vendor_dirs = "__EGL_VENDOR_LIBRARY_DIRS";
constexpr const char* vendor_files = "__EGL_VENDOR_LIBRARY_FILENAMES";

std::atomic<bool> hidden{false};

} // namespace

void hide_egl_from_ui_process()
{
    if (std::getenv(vendor_dirs) != nullptr || std::getenv(vendor_files) != nullptr) {
        return;
    }
    // Not a folder, so the vendor search finds nothing and EGL reports no display. Kept from
    // the companion too, which may start before the web context exists.
    os::set_for_hub_only(vendor_dirs, "/dev/null");
    hidden = os::is_hub_only(vendor_dirs);
}

void restore_egl_for_children()
{
    // Removing a variable only moves entries within the environment block, so a getenv on
    // another thread can at worst miss an entry for that moment; it never reads freed memory.
    if (hidden.exchange(false)) {
        ::unsetenv(vendor_dirs);
    }
}

} // namespace brenvik_hub::linux_shell
