#include "local_files/decode_budget.hpp"

#include <algorithm>
#include <utility>

namespace velmora::local_files {

DecodeShare::DecodeShare(DecodeShare&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeShare& DecodeShare::operator=(DecodeShare&& other) noexcept
{
    if (this != &other) {
        give_back();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeShare::~DecodeShare() { give_back(); }

void DecodeShare::give_back() noexcept
{
    if (m_budget != nullptr)
        m_budget->give_back(m_bytes);
    m_budget = nullptr;
    m_bytes = 0;
}

std::expected<DecodeShare, DecodeRefusal> DecodeBudget::take(std::uint64_t bytes, std::stop_token stop)
{
    if (bytes > m_capacity)
        return std::unexpected(DecodeRefusal::TooLarge);
    std::unique_lock lock(m_mutex);
    auto const ticket = m_next_ticket++;
    m_queue.push_back(ticket);
    bool const served = m_changed.wait(lock, stop, [&] { return m_queue.front() == ticket && m_free >= bytes; });
    m_queue.erase(std::ranges::find(m_queue, ticket));
    if (served)
        m_free -= bytes;
    // The next in line may fit now: after a share was taken with room to spare, or after this
    // waiter, first in line, gave up.
    m_changed.notify_all();
    if (!served)
        return std::unexpected(DecodeRefusal::Stopped);
    return DecodeShare(this, bytes);
}

std::size_t DecodeBudget::waiting()
{
    std::scoped_lock lock(m_mutex);
    return m_queue.size();
}

void DecodeBudget::give_back(std::uint64_t bytes)
{
    {
        std::scoped_lock lock(m_mutex);
        m_free += bytes;
    }
    m_changed.notify_all();
}

DecodeBudget& process_decode_budget()
{
    static DecodeBudget budget(decode_budget_bytes);
    return budget;
}

} // namespace velmora::local_files
