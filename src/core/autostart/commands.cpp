#include "core/dispatcher.hpp"

namespace brenvik_hub {

// The autostart commands are declined until their bodies exist.
void add_autostart_commands(CommandTable& /*table*/)
{
}

} // namespace brenvik_hub
