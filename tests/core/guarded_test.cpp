/*
 * Checks the lock that guards a value: it keeps holders apart, and it breaks for good when an
 * exception leaves a holder's scope, since the value may then be half changed.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace brenvik_hub {
namespace {

TEST(Guarded, AHolderLeftByAnExceptionBreaksTheLockForGood)
{
    Guarded<int> guarded(1);
    EXPECT_THROW(
        {
            auto locked = guarded.lock();
            ASSERT_TRUE(locked);
            **locked = 2;
            throw std::runtime_error("half-way");
        },
        std::runtime_error);
    EXPECT_TRUE(guarded.is_broken());
    EXPECT_FALSE(guarded.lock().has_value());
    EXPECT_FALSE(guarded.lock().has_value());
}

// The destructor takes and releases its lock while the exception is already on its way. That
// exception did not start under the lock, so the lock must stay usable.
TEST(Guarded, ALockTakenWhileAnotherExceptionUnwindsIsNotBlamedForIt)
{
    Guarded<int> guarded(0);
    struct TakesLockInDestructor {
        Guarded<int>& guarded;
        ~TakesLockInDestructor()
        {
            if (auto locked = guarded.lock()) {
                **locked = 7;
            }
        }
    };
    try {
        TakesLockInDestructor during_unwind{guarded};
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(guarded.is_broken());
    EXPECT_EQ(**guarded.lock(), 7);
}

TEST(Guarded, SerialisesHolders)
{
    Guarded<long> counter(0);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i) {
                auto locked = counter.lock();
                ++**locked;
            }
        });
    }
    // Destroying the threads joins them, so all 4 times 10000 increments are done before the final
    // read.
    threads.clear();
    EXPECT_EQ(**counter.lock(), 40000);
}

} // namespace
} // namespace brenvik_hub
