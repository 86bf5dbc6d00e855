#pragma once
// The page's command requests that still wait for their answer. The page posts each request to
// the app's own URI scheme and WebKit holds that load open until it is finished here, so an answer
// is the response body of one request: plain bytes, and no JavaScript value is made or read in
// this process. (A JavaScript value made in this process lives in a JavaScriptCore VM of its own
// beside the one WebKit creates and tears down on a timer; strings that travel between such VMs on
// the main thread crash the program when one of the VMs goes.) An answer travels to the blocking
// pool and back as a plain number, so whichever thread drops the last copy of an answer closure
// releases nothing of WebKit's. Main thread only. Internal to src/shell.
#include <cstdint>
#include <deque>
#include <functional>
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

    // The origin allowed to read the answers when the page is not of the app's own scheme (a
    // development server); empty for none.
    void set_cross_origin_reader(std::string origin) { m_cross_origin_reader = std::move(origin); }

    // Keeps a reference to `request`, which carries the page's request number `page_id`, until it
    // is answered: the number to answer it by.
    [[nodiscard]] PageReplyId keep(WebKitURISchemeRequest* request, std::int64_t page_id);

    // Finishes the request with `body` (JSON text) and releases it. A number that no longer waits
    // is ignored, so a request is answered at most once.
    void answer(PageReplyId id, std::string body);

    // Answers a request that is not kept (one refused on arrival).
    void answer_now(WebKitURISchemeRequest* request, std::string body) const;

    // Answers every waiting request with the body `body_for` gives for its page number, and
    // releases it (at shutdown, before the web view goes).
    void answer_all(std::function<std::string(std::int64_t page_id)> const& body_for);

    [[nodiscard]] std::size_t waiting() const { return m_waiting.size(); }

private:
    struct Waiting {
        WebKitURISchemeRequest* request;
        std::int64_t page_id;
    };
    std::unordered_map<PageReplyId, Waiting> m_waiting;
    PageReplyId m_next = 1;
    std::string m_cross_origin_reader;
};

// Events on their way to the page. The bridge keeps one request open for them; an event goes out
// as the answer to it, or waits (in order, at most `max_waiting` of them, the oldest dropped first)
// for the next one. Main thread only.
class PageEvents {
public:
    static constexpr std::size_t max_waiting = 10000;

    PageEvents() = default;
    ~PageEvents();
    PageEvents(PageEvents const&) = delete;
    PageEvents& operator=(PageEvents const&) = delete;

    // Sends `message` (one line of JSON text) now, or as soon as the page asks.
    void deliver(PageReplies const& answers, std::string message);

    // The page asks for events: answered at once with those waiting, else kept open until one
    // comes. A request kept from before (a page since gone) is let go, answered empty.
    void ask(PageReplies const& answers, WebKitURISchemeRequest* request);

    // Answers an open request with nothing (at shutdown).
    void release(PageReplies const& answers);

private:
    void send(PageReplies const& answers);

    std::deque<std::string> m_messages;
    WebKitURISchemeRequest* m_open = nullptr;
};

} // namespace velmora::shell
