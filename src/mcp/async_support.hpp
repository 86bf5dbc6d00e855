#pragma once
// Small helpers for the bridge's coroutines: awaiting an operation with its error as a value, and
// bounding a step by a time limit (the step and a timer race, and whichever loses is cancelled and
// finished before the result is handed back, so nothing outlives the frame that started it).
// Runs on the caller's executor.
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <utility>

namespace velmora::mcp {

// `co_await op(as_result)` gives (error, values...) instead of throwing.
inline constexpr auto as_result = asio::experimental::as_tuple(asio::use_awaitable);

// The step's value, or nothing when `limit` passed first. The step must report its failures as
// values: an exception from it would leave the race waiting for the timer.
template <typename T>
asio::awaitable<std::optional<T>> within(std::chrono::milliseconds limit, asio::awaitable<T> step)
{
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (std::move(step) || timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 0)
        co_return std::move(std::get<0>(outcome));
    co_return std::nullopt;
}

} // namespace velmora::mcp
