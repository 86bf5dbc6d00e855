#pragma once
// A value reachable only through its lock. A use that ends by an exception leaves the lock
// "poisoned": the value may be half-changed, so every later use reports that instead of running.
// Callers turn the report into their own text ("Failed to lock import state", ...).
// Safe to call from any thread; never hold the lock across a wait.
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora {

struct LockPoisoned {};

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T initial) : m_value(std::move(initial)) {}

    template <typename F>
    auto with_lock(F&& use) -> std::expected<std::invoke_result_t<F, T&>, LockPoisoned>
    {
        std::scoped_lock lock(m_mutex);
        if (m_poisoned)
            return std::unexpected(LockPoisoned {});
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
                std::forward<F>(use)(m_value);
                return {};
            } else {
                return std::forward<F>(use)(m_value);
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    bool poisoned()
    {
        std::scoped_lock lock(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value {};
};

} // namespace velmora

namespace velmora {

// Runs `use` under the lock of `guarded`, turning a poisoned lock into `lock_failure_text`.
template <typename T, typename F>
auto with_lock_or(Guarded<T>& guarded, std::string_view lock_failure_text, F&& use)
    -> std::expected<std::invoke_result_t<F, T&>, std::string>
{
    auto result = guarded.with_lock(std::forward<F>(use));
    if (!result)
        return std::unexpected(std::string(lock_failure_text));
    if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>)
        return {};
    else
        return std::move(*result);
}

} // namespace velmora
