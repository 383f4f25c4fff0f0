// The web pages module's one exported function; the hub finds it by name once it has loaded the
// module.
#include "shell/linux/engine_pages.hpp"

extern "C" [[gnu::visibility("default")]] void
brenvik_open_web_pages(const brenvik_hub::linux_shell::WebPagesSetup* setup,
                       brenvik_hub::linux_shell::WebPagesResult* result)
{
    *result = brenvik_hub::linux_shell::open_engine_pages(*setup);
}
