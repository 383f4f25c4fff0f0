// The development companion on Node on a free loopback port, as the benchmarks meet it.
#pragma once

#include "core/companion/probe.hpp"
#include "core/fixtures/companion_support.hpp"
#include "os/process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brenvik_hub::bench {

// Runs a Node server as a child process for the lifetime of the object: the constructor picks a
// port, spawns the server and waits until its health probe answers, and the destructor ends it.
// The first step to fail leaves its message in m_failure and the constructor still returns
// normally, so a caller has to look at failure() before relying on port().
class DevCompanion {
public:
    DevCompanion()
    {
        const auto node = os::find_program("node");
        // A result that is not an absolute path counts as not found, so nothing is spawned from
        // it.
        if (!node.is_absolute()) {
            m_failure = "node is not on PATH";
            return;
        }
        os::LaunchSpec spec;
        spec.program = node;
        spec.arguments = {(std::filesystem::path(BRENVIK_DEV_COMPANION_DIR) / "server" / "server.js").string()};
        spec.working_folder = m_folder.path();
        spec.environment = {{"HOST", "127.0.0.1"}, {"PORT", std::to_string(m_port)}};
        auto child = os::spawn(spec);
        if (!child) {
            m_failure = "the development companion did not start";
            return;
        }
        // The child is stored before the wait, so a server that never answers is still ended by
        // the destructor.
        m_child.emplace(std::move(*child));
        if (!testing::wait_until([this] { return probe_health(m_port).has_value(); })) {
            m_failure = "the development companion did not answer";
        }
    }
    DevCompanion(const DevCompanion&) = delete;
    DevCompanion& operator=(const DevCompanion&) = delete;
    ~DevCompanion()
    {
        // Empty when the constructor returned before a successful spawn.
        if (m_child) {
            m_child->end_tree();
            m_child->terminate();
            m_child->wait();
        }
    }

    // Empty while the companion answers.
    [[nodiscard]] const std::string& failure() const { return m_failure; }
    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder.path(); }

private:
    testing::TempDir m_folder;
    std::uint16_t m_port = testing::free_port();
    std::optional<os::Child> m_child;
    std::string m_failure;
};

} // namespace brenvik_hub::bench
