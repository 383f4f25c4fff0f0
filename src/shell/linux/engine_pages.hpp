#pragma once

#include "shell/linux/web_pages.hpp"

namespace brenvik_hub::linux_shell {

// The engine's side of the hub: the web context, the page bridge attached to it and, in test
// builds, the tests' page automation. On the UI thread, after GTK is initialised.
[[nodiscard]] WebPagesResult open_engine_pages(const WebPagesSetup& setup);

} // namespace brenvik_hub::linux_shell
