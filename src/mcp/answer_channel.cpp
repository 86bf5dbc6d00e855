#include "mcp/answer_channel.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>
#include <optional>

#include "mcp/async_support.hpp"

namespace velmora::mcp {

struct AnswerSlot {
    explicit AnswerSlot(asio::any_io_executor executor) : timer(executor) {}

    std::mutex mutex;
    std::optional<Json> answer;
    bool closed = false;
    // Touched only on the channel's executor: the sender wakes the receiver by posting there.
    asio::steady_timer timer;
};

namespace {

void wake_receiver(std::shared_ptr<AnswerSlot> const& slot)
{
    asio::post(slot->timer.get_executor(), [slot] { slot->timer.cancel(); });
}

} // namespace

AnswerSender::AnswerSender(std::shared_ptr<AnswerSlot> slot) : m_slot(std::move(slot)) {}

AnswerSender& AnswerSender::operator=(AnswerSender&& other) noexcept
{
    if (this != &other) {
        close();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

AnswerSender::~AnswerSender() { close(); }

void AnswerSender::send(Json answer)
{
    if (!m_slot)
        return;
    {
        std::scoped_lock lock(m_slot->mutex);
        if (!m_slot->closed && !m_slot->answer)
            m_slot->answer = std::move(answer);
    }
    wake_receiver(m_slot);
    m_slot.reset();
}

void AnswerSender::close()
{
    if (!m_slot)
        return;
    {
        std::scoped_lock lock(m_slot->mutex);
        if (!m_slot->answer)
            m_slot->closed = true;
    }
    try {
        wake_receiver(m_slot);
    } catch (...) {
        // Posting only fails when memory runs out; the receiver then ends by its own time limit.
    }
    m_slot.reset();
}

AnswerReceiver::AnswerReceiver(std::shared_ptr<AnswerSlot> slot) : m_slot(std::move(slot)) {}

asio::awaitable<AnswerOutcome> AnswerReceiver::wait(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        {
            // Checked and then waited for within one turn of the single-threaded executor, so a
            // wake-up posted after this check always finds the wait below to cancel.
            std::scoped_lock lock(m_slot->mutex);
            if (m_slot->answer)
                co_return Answered { std::move(*m_slot->answer) };
            if (m_slot->closed)
                co_return ChannelClosed {};
        }
        if (std::chrono::steady_clock::now() >= deadline)
            co_return WaitTimedOut {};
        m_slot->timer.expires_at(deadline);
        co_await m_slot->timer.async_wait(as_result);
    }
}

std::pair<AnswerSender, AnswerReceiver> make_answer_channel(asio::any_io_executor executor)
{
    auto slot = std::make_shared<AnswerSlot>(std::move(executor));
    return { AnswerSender(slot), AnswerReceiver(slot) };
}

} // namespace velmora::mcp
