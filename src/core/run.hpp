#pragma once

#include "core/hub.hpp"
#include "core/shell.hpp"
#include "core/shell_builder.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace brenvik_hub {

// Assembles the shell in its fixed order, builds it, runs the event loop and returns the exit
// code. The platform's main() calls this with its builder.
[[nodiscard]] int run_hub(ShellBuilder& builder, HubConfig config);

// The hooks run() registers, exposed so each can be exercised on its own.
[[nodiscard]] Result<void> startup_hook(Hub& hub, AppShell& shell);
void second_launch(Hub& hub, const std::vector<std::string>& arguments, const std::filesystem::path& working_folder);
// A second launch as the single-instance channel delivers it: a plain one goes to second_launch
// and is answered at once; a request is answered from the request worker.
void answer_second_launch(Hub& hub, const std::vector<std::string>& arguments,
                          const std::filesystem::path& working_folder, const LaunchReply& reply);
void window_event(Hub& hub, const WindowEvent& event);
void exit_hook(Hub& hub);

} // namespace brenvik_hub
