#pragma once

#include <cstddef>
#include <filesystem>

namespace brenvik_hub::testing {

// Threads of this process right now.
inline std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// ThreadSanitizer starts a thread of its own beside the first one a test creates; a burst that
// cost a thread per toast would exceed this by thousands.
inline constexpr std::size_t runtime_threads = 1;

} // namespace brenvik_hub::testing
