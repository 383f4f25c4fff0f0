#pragma once

namespace brenvik_hub::linux_shell {

// The hub on Linux: builds the GTK shell and runs the core with the build's configuration.
// Returns the process exit code.
[[nodiscard]] int run(int argc, char** argv);

} // namespace brenvik_hub::linux_shell
