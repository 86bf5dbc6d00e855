#include "shell/page_replies.hpp"

namespace velmora::shell {
namespace {

// Created on first use and never released: tearing a JavaScript VM down while the program runs
// is what this context exists to avoid.
JSCContext* reply_value_context()
{
    static JSCContext* const context = jsc_context_new();
    return context;
}

void send_and_release(WebKitScriptMessageReply* reply, std::string const& text)
{
    JSCValue* value = jsc_value_new_string(reply_value_context(), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
}

} // namespace

PageReplies::~PageReplies()
{
    for (auto& [id, reply] : m_waiting)
        webkit_script_message_reply_unref(reply);
}

PageReplyId PageReplies::keep(WebKitScriptMessageReply* reply)
{
    auto id = m_next++;
    m_waiting.emplace(id, webkit_script_message_reply_ref(reply));
    return id;
}

void PageReplies::answer(PageReplyId id, std::string const& text)
{
    auto found = m_waiting.find(id);
    if (found == m_waiting.end())
        return;
    auto* reply = found->second;
    m_waiting.erase(found);
    send_and_release(reply, text);
}

void PageReplies::answer_all(std::string const& text)
{
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& [id, reply] : waiting)
        send_and_release(reply, text);
}

} // namespace velmora::shell
