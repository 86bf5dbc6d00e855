#include "local_files/decode_budget.hpp"

#include <utility>

namespace velmora::local_files {

DecodeShare::DecodeShare(DecodeShare&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_ticket(other.m_ticket)
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeShare& DecodeShare::operator=(DecodeShare&& other) noexcept
{
    if (this != &other) {
        give_back();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_ticket = other.m_ticket;
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeShare::~DecodeShare() { give_back(); }

void DecodeShare::give_back() noexcept
{
    if (m_budget != nullptr)
        m_budget->give_back(m_ticket, m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

std::expected<DecodeShare, DecodeRefusal> DecodeBudget::take(std::uint64_t bytes, std::stop_token stop)
{
    if (bytes > m_capacity)
        return std::unexpected(DecodeRefusal::TooLarge);
    std::unique_lock lock(m_mutex);
    auto const ticket = m_next_ticket++;
    m_waiting.emplace(ticket, bytes);
    // Once the app quits no share is given, also not to a waiter that another's giving up let in:
    // the decode would only hold the quit up.
    bool const served = m_changed.wait(lock, stop, [&] { return may_take(ticket, bytes); }) && !stop.stop_requested();
    m_waiting.erase(ticket);
    if (served) {
        m_free -= bytes;
        m_held.emplace(ticket, bytes);
    }
    // Others may go now: one that fits in what this share left, or, after this waiter gave up or
    // took shares that keep a later waiter out, one that may now pass that waiter.
    m_changed.notify_all();
    if (!served)
        return std::unexpected(DecodeRefusal::Stopped);
    return DecodeShare(this, ticket, bytes);
}

bool DecodeBudget::may_take(std::uint64_t ticket, std::uint64_t bytes) const
{
    if (bytes > m_free)
        return false;
    // Each earlier waiter, with what the shares asked before it hold: it may be passed only while
    // those alone keep it out.
    std::uint64_t held_by_earlier = 0;
    auto held = m_held.begin();
    for (auto const& [waiter, wanted] : m_waiting) {
        if (waiter >= ticket)
            break;
        for (; held != m_held.end() && held->first < waiter; ++held)
            held_by_earlier += held->second;
        if (held_by_earlier + wanted <= m_capacity)
            return false;
    }
    return true;
}

std::size_t DecodeBudget::waiting()
{
    std::scoped_lock lock(m_mutex);
    return m_waiting.size();
}

void DecodeBudget::give_back(std::uint64_t ticket, std::uint64_t bytes)
{
    {
        std::scoped_lock lock(m_mutex);
        m_free += bytes;
        m_held.erase(ticket);
    }
    m_changed.notify_all();
}

DecodeBudget& process_decode_budget()
{
    static DecodeBudget budget(decode_budget_bytes);
    return budget;
}

} // namespace velmora::local_files
