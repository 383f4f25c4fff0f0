#pragma once

#include "core/hub.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <chrono>

namespace brenvik_hub::testing {

// A hub on a recording shell, with its data folder in a fresh temporary folder and a companion
// port on which nothing listens.
struct HubFixture {
    TempDir temp;
    FakeShell shell;
    FakeAutostart autostart;
    Hub hub;

    explicit HubFixture(HubConfig config = test_config()) : hub(autostart, std::move(config))
    {
        shell.data = temp.path() / "data";
        shell.resources = temp.path() / "resources";
        hub.attach(shell);
    }

    static HubConfig test_config()
    {
        HubConfig config;
        config.companion_port = 1; // nothing listens on port 1 for an unprivileged test
        config.toast_display_time = std::chrono::milliseconds(300);
        config.watcher_interval = std::chrono::milliseconds(50);
        return config;
    }
};

} // namespace brenvik_hub::testing
