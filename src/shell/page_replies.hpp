#pragma once
// Replies to the page's command messages that still wait for their command. A reply travels to
// the blocking pool and back as a plain number, so whichever thread drops the last copy of a
// reply closure releases nothing of WebKit's: a script message reply is only ever answered and
// released here, on the main thread. Reply values are built in a JavaScript context this object
// keeps for the life of the process, never in the context of the incoming message: WebKit retires
// that one after some seconds without messages, and a reply holding the last reference to it
// would tear a whole JavaScript VM down on the reply path. Main thread only. Internal to
// src/shell.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <webkit2/webkit2.h>

namespace velmora::shell {

using PageReplyId = std::uint64_t;

class PageReplies {
public:
    PageReplies() = default;
    // Releases what still waits, unanswered.
    ~PageReplies();
    PageReplies(PageReplies const&) = delete;
    PageReplies& operator=(PageReplies const&) = delete;

    // Keeps a reference to `reply` until it is answered: the number to answer it by.
    [[nodiscard]] PageReplyId keep(WebKitScriptMessageReply* reply);

    // Resolves the page's promise with `text` and releases the reply. A number that no longer
    // waits is ignored, so a reply is answered at most once.
    void answer(PageReplyId id, std::string const& text);

    // Answers every waiting reply with `text` and releases it (at shutdown, before the web view
    // goes).
    void answer_all(std::string const& text);

    [[nodiscard]] std::size_t waiting() const { return m_waiting.size(); }

private:
    std::unordered_map<PageReplyId, WebKitScriptMessageReply*> m_waiting;
    PageReplyId m_next = 1;
};

} // namespace velmora::shell
