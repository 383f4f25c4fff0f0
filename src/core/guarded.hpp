#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace brenvik_hub {

// A value behind a mutex with a broken flag: when a holder's scope is left by an exception the
// value may be half-updated, so the lock refuses every later holder for the life of the process.
template <class T> class Guarded {
public:
    class Locked {
    public:
        Locked(Locked&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions)
        {
        }
        Locked& operator=(Locked&&) = delete;
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        ~Locked()
        {
            if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) {
                m_owner->m_broken.store(true);
            }
        }

        T& operator*() const noexcept { return m_owner->m_value; }
        T* operator->() const noexcept { return &m_owner->m_value; }

    private:
        friend class Guarded;
        Locked(Guarded& owner, std::unique_lock<std::mutex> lock)
            : m_owner(&owner), m_lock(std::move(lock)), m_exceptions(std::uncaught_exceptions())
        {
        }

        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}

    // Waits for the lock; empty when the lock is broken.
    [[nodiscard]] std::optional<Locked> lock()
    {
        std::unique_lock guard(m_mutex);
        if (m_broken.load()) {
            return std::nullopt;
        }
        return Locked(*this, std::move(guard));
    }

    [[nodiscard]] bool is_broken() const noexcept { return m_broken.load(); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_broken{false};
    T m_value{};
};

} // namespace brenvik_hub
