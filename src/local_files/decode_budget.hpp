#pragma once
// The memory every decode of the process shares. Each decode is bounded on its own (image_size.hpp),
// but six photos each just within that bound, decoded side by side by an export or asked for at
// once by a folder's grid, took the app past 6 GB. So a decode first takes its estimated bytes
// from one budget for the whole process and gives them back when it is done; a decode that does
// not fit waits for its share instead of running beside the others.
//
// Who goes first. Strictly in the order asked, a page's small previews would wait minutes behind
// a second large photo waiting for a first one, long after the page gives up on them, although
// they fit beside the first. So a request that fits may go ahead of an earlier waiter, but only
// while that waiter would not fit even if every share asked after it were given back: it is kept
// out by earlier shares alone, and what goes ahead takes nothing it could use yet. From the
// moment those earlier shares leave room for it, nothing more goes ahead of it (until another
// earlier request takes a share). So a waiter is never starved: at the latest it is served once
// the requests that asked before it, and the ones let ahead of it before that moment, have given
// their shares back; a stream of small decodes delays it by the run of those already going, never
// by the ones that keep coming. Otherwise the earlier request goes first. When the app quits, no
// share is given any more. The budget's lock is held only to count: never across a decode or a
// wait. Any thread.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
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
    DecodeShare(DecodeBudget* budget, std::uint64_t ticket, std::uint64_t bytes) : m_budget(budget), m_ticket(ticket), m_bytes(bytes) {}
    void give_back() noexcept;

    DecodeBudget* m_budget;
    std::uint64_t m_ticket; // when it was asked for, among the budget's requests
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

    // Takes `bytes` of the budget, waiting until they are free and no earlier waiter is owed them
    // (see the rule above). Refuses at once when `bytes` is more than the whole budget, and gives
    // nothing once `stop` is requested, ending the wait.
    [[nodiscard]] std::expected<DecodeShare, DecodeRefusal> take(std::uint64_t bytes, std::stop_token stop = {});

    // How many decodes wait for their share now.
    [[nodiscard]] std::size_t waiting();

private:
    friend class DecodeShare;
    void give_back(std::uint64_t ticket, std::uint64_t bytes);
    // Whether the request `ticket` for `bytes` may take its share now. Called under the lock.
    [[nodiscard]] bool may_take(std::uint64_t ticket, std::uint64_t bytes) const;

    std::uint64_t const m_capacity;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::uint64_t m_free;
    // By ticket, in the order they asked: the bytes each waiter wants and each share holds.
    std::map<std::uint64_t, std::uint64_t> m_waiting;
    std::map<std::uint64_t, std::uint64_t> m_held;
    std::uint64_t m_next_ticket = 0;
};

// The one budget every decode of the app takes from: decode_budget_bytes.
[[nodiscard]] DecodeBudget& process_decode_budget();

} // namespace velmora::local_files
