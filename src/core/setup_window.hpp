#pragma once

namespace brenvik_hub {

class Shell;

// Hides the tray popup, then centres, shows and focuses the setup window.
void show_setup_window(Shell& shell);

} // namespace brenvik_hub
