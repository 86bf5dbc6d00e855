#pragma once
// A one-shot channel that carries the interface's answer from the command that received it
// (`mcp_respond`, on the main thread) to the socket task waiting for it (on the run time's
// thread). The sending end lives in the bridge's pending map; dropping it without sending — a
// revoke empties the map — closes the channel, and the waiting task wakes at once.
// `AnswerSender` may be used and destroyed on any thread; `AnswerReceiver::wait` runs on the
// executor the channel was made for, and that executor must be single-threaded.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <utility>
#include <variant>

#include "common/json.hpp"

namespace velmora::mcp {

struct AnswerSlot;

class AnswerSender {
public:
    explicit AnswerSender(std::shared_ptr<AnswerSlot> slot);
    AnswerSender(AnswerSender&&) noexcept = default;
    AnswerSender& operator=(AnswerSender&& other) noexcept;
    AnswerSender(AnswerSender const&) = delete;
    AnswerSender& operator=(AnswerSender const&) = delete;
    // Closes the channel when nothing was sent.
    ~AnswerSender();

    // Hands over the answer; a receiver that already gave up ignores it.
    void send(Json answer);

private:
    void close();

    std::shared_ptr<AnswerSlot> m_slot;
};

struct Answered {
    Json value;
};
struct ChannelClosed {};
struct WaitTimedOut {};
using AnswerOutcome = std::variant<Answered, ChannelClosed, WaitTimedOut>;

class AnswerReceiver {
public:
    explicit AnswerReceiver(std::shared_ptr<AnswerSlot> slot);

    // Waits at most `limit` for the answer or the channel's closing.
    asio::awaitable<AnswerOutcome> wait(std::chrono::milliseconds limit);

private:
    std::shared_ptr<AnswerSlot> m_slot;
};

[[nodiscard]] std::pair<AnswerSender, AnswerReceiver> make_answer_channel(asio::any_io_executor executor);

} // namespace velmora::mcp
