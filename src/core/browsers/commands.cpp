#include "core/dispatcher.hpp"

namespace brenvik_hub {

// The browser-setup commands are declined until their bodies exist.
void add_browser_setup_commands(CommandTable& /*table*/)
{
}

} // namespace brenvik_hub
