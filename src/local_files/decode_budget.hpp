#pragma once
// The memory every decode of the process shares. Each decode is bounded on its own (image_size.hpp),
// but six photos each just within that bound, decoded side by side by an export or asked for at
// once by a folder's grid, took the app past 6 GB. So a decode first takes its estimated bytes
// from one budget for the whole process and gives them back when it is done; a decode that does
// not fit waits for its share instead of running beside the others. Waiters are served in the
// order they asked, so a large decode is never starved by smaller ones that keep fitting in
// beside it. The budget's lock is held only to count: never across a decode or a wait.
// Any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <stop_token>

namespace velmora::local_files {

// What all decodes of the process may hold at once, 2 GiB: the coefficients of a 268-megapixel
// progressive panorama in full colour (1.6 GB) and what its shrunk decode needs beside them.
inline constexpr std::uint64_t decode_budget_bytes = std::uint64_t { 1 } << 31;

class DecodeBudget;

// A decode's share of the budget, given back when it goes.
class DecodeShare {
public:
    DecodeShare(DecodeShare&& other) noexcept;
    DecodeShare& operator=(DecodeShare&& other) noexcept;
    DecodeShare(DecodeShare const&) = delete;
    DecodeShare& operator=(DecodeShare const&) = delete;
    ~DecodeShare();

    [[nodiscard]] std::uint64_t bytes() const { return m_bytes; }

private:
    friend class DecodeBudget;
    DecodeShare(DecodeBudget* budget, std::uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
    void give_back() noexcept;

    DecodeBudget* m_budget;
    std::uint64_t m_bytes;
};

enum class DecodeRefusal {
    // More than the whole budget: it would never fit, so it is not waited for.
    TooLarge,
    // The wait was called off (the app is quitting) before the share was free.
    Stopped,
};

class DecodeBudget {
public:
    explicit DecodeBudget(std::uint64_t capacity) : m_capacity(capacity), m_free(capacity) {}
    DecodeBudget(DecodeBudget const&) = delete;
    DecodeBudget& operator=(DecodeBudget const&) = delete;

    [[nodiscard]] std::uint64_t capacity() const { return m_capacity; }

    // Takes `bytes` of the budget, waiting until they are free and every decode that asked
    // earlier has had its share. Refuses at once when `bytes` is more than the whole budget, and
    // stops waiting when `stop` is requested.
    [[nodiscard]] std::expected<DecodeShare, DecodeRefusal> take(std::uint64_t bytes, std::stop_token stop = {});

    // How many decodes wait for their share now.
    [[nodiscard]] std::size_t waiting();

private:
    friend class DecodeShare;
    void give_back(std::uint64_t bytes);

    std::uint64_t const m_capacity;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::uint64_t m_free;
    // The waiters' tickets in the order they asked; the first is served next.
    std::deque<std::uint64_t> m_queue;
    std::uint64_t m_next_ticket = 0;
};

// The one budget every decode of the app takes from: decode_budget_bytes.
[[nodiscard]] DecodeBudget& process_decode_budget();

} // namespace velmora::local_files
