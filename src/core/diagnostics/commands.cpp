#include "core/diagnostics/diagnostics.hpp"
#include "core/dispatcher.hpp"

namespace brenvik_hub {

void add_diagnostics_commands(CommandTable& table)
{
    table.push_back({"copy_diagnostics", ArgumentKind::None, [](Hub& hub, const CommandArguments&) -> Reply {
                         if (auto copied = copy_diagnostics(hub); !copied) {
                             return std::unexpected(copied.error().message);
                         }
                         return Json(nullptr);
                     }});
}

} // namespace brenvik_hub
