/*
 * Holds the page's scheme requests open until they are answered, then finishes each with a JSON
 * body. PageReplies keeps a reference to each request under a rising number. answer and answer_all
 * take an entry out of the map before finishing it, so no request is finished twice, and then drop
 * the reference. PageEvents keeps one open request and a queue of lines: whichever of deliver and
 * ask comes second sends the queue as one body through answer_now.
 */
#include "shell/page_replies.hpp"

#include <iostream>

namespace velmora::shell {

PageReplies::~PageReplies()
{
    // Requests still waiting here are let go without a response; only the references taken in keep
    // are dropped.
    for (auto& [id, waiting] : m_waiting)
        g_object_unref(waiting.request);
}

PageReplyId PageReplies::keep(WebKitURISchemeRequest* request, std::int64_t page_id)
{
    // Numbers start at 1, and each keep takes the next one.
    auto id = m_next++;
    // The added reference keeps the request alive after the scheme handler has returned, until
    // answer or answer_all drops it.
    m_waiting.emplace(id, Waiting { WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), page_id });
    return id;
}

void PageReplies::answer(PageReplyId id, std::string body)
{
    auto found = m_waiting.find(id);
    if (found == m_waiting.end())
        return;
    // The pointer is copied before the erase, which invalidates `found`.
    auto* request = found->second.request;
    m_waiting.erase(found);
    answer_now(request, std::move(body));
    g_object_unref(request);
}

void PageReplies::answer_now(WebKitURISchemeRequest* request, std::string body) const
{
    // The body moves into the response as it is: a preview's reply is tens of megabytes.
    auto* owned = new std::string(std::move(body));
    // The GBytes points into the string's own buffer, and its free function deletes the string
    // once the last reference goes. The body is never copied.
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), +[](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference to the bytes, so this one can go now.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_content_type(response, "application/json; charset=utf-8");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // With an empty origin no CORS header is sent, so only pages of the app's own scheme can read
    // the body.
    if (!m_cross_origin_reader.empty())
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", m_cross_origin_reader.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void PageReplies::answer_all(std::function<std::string(std::int64_t page_id)> const& body_for)
{
    // Moving the map out means requests kept while body_for runs land in the fresh map. clear()
    // gives that map a defined empty state after the move.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& [id, entry] : waiting) {
        answer_now(entry.request, body_for(entry.page_id));
        g_object_unref(entry.request);
    }
}

PageEvents::~PageEvents()
{
    if (m_open)
        g_object_unref(m_open);
}

void PageEvents::deliver(PageReplies const& answers, std::string message)
{
    // Once 10000 are waiting, the oldest is dropped before the new one is added, so the queue
    // never grows past max_waiting.
    if (m_messages.size() >= max_waiting) {
        m_messages.pop_front();
        std::cerr << "[desktop] the page takes no events: the oldest waiting one was dropped\n";
    }
    m_messages.push_back(std::move(message));
    if (m_open)
        send(answers);
}

void PageEvents::ask(PageReplies const& answers, WebKitURISchemeRequest* request)
{
    // Any request already open is finished with an empty body before the new one replaces it, so
    // at most one is ever held.
    release(answers);
    m_open = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    if (!m_messages.empty())
        send(answers);
}

void PageEvents::release(PageReplies const& answers)
{
    if (!m_open)
        return;
    auto* request = m_open;
    // m_open is cleared before answering, so this object never points at a finished request.
    m_open = nullptr;
    answers.answer_now(request, std::string());
    g_object_unref(request);
}

void PageEvents::send(PageReplies const& answers)
{
    // One event a line: the messages are compact JSON, whose strings escape their line breaks.
    std::string body;
    // Messages "a" and "b" go out as "a\nb\n", and the queue is emptied.
    for (auto const& message : m_messages) {
        body += message;
        body += '\n';
    }
    m_messages.clear();
    auto* request = m_open;
    m_open = nullptr;
    answers.answer_now(request, std::move(body));
    g_object_unref(request);
}

} // namespace velmora::shell
