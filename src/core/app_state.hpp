#pragma once

#include "core/guarded.hpp"
#include "core/toast_payload.hpp"
#include "os/process.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace brenvik_hub {

// The one application-state record, shared by every command and thread. Lock order: the
// companion process lock before the companion_error lock; toast_content never nests.
struct AppState {
    Guarded<std::optional<std::string>> companion_error;
    Guarded<std::optional<os::Child>> companion_child;
    std::atomic<std::uint64_t> log_offset{0};
    Guarded<ToastPayload> toast_content;
    std::atomic<std::uint64_t> toast_generation{0};
};

} // namespace brenvik_hub
