// The page's command surface: the command object in the page's own world, the bridge script in a
// private world of the top frame, the requests it posts to the app's own URI scheme and their
// answers, the message dialog, and events pushed to the page. A request is only served when it
// carries this process's token, comes from our own web view and the view shows the app's own
// origin. Nothing here makes or reads a JavaScript value: requests and answers are bytes. Main
// thread only; every callback ends in a last-resort catch.
#include <algorithm>
#include <charconv>
#include <exception>
#include <iostream>
#include <optional>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "common/json.hpp"
#include "shell/app_origin.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {
namespace {

constexpr char const* bridge_world = "velmora-bridge";
// Largest request the page may send; command arguments are small records and lists of ids.
constexpr std::size_t max_request_bytes = 16u * 1024 * 1024;
constexpr char const* foreign_caller_error = "Commands are only accepted from the app's own page";
constexpr char const* handling_failed_error = "Command failed: unexpected failure";
constexpr char const* reply_failed_error = "Command failed: its reply was too large to be made";
constexpr char const* quitting_error = "The app is quitting";

// The envelopes the bridge script hands to the page's command object as they are: the page's
// request number first, then the outcome. The value keeps the key order its command built (see
// app/command.hpp).
OrderedJson ok_envelope(std::int64_t page_id, OrderedJson value)
{
    OrderedJson envelope = OrderedJson::object();
    envelope["id"] = page_id;
    envelope["ok"] = true;
    envelope["value"] = std::move(value);
    return envelope;
}

OrderedJson error_envelope(std::int64_t page_id, std::string const& error)
{
    OrderedJson envelope = OrderedJson::object();
    envelope["id"] = page_id;
    envelope["ok"] = false;
    envelope["error"] = error;
    return envelope;
}

// One answer to the page, as the number its request waits under in the shell's replies: copies of
// this may be dropped on any thread (the blocking pool, a post dropped at shutdown) without
// touching WebKit. Answered at most once, on the main thread.
class PageReply {
public:
    PageReply(Shell& shell, PageReplyId id, std::int64_t page_id) : m_shell(&shell), m_id(id), m_page_id(page_id) { }

    // A reply whose text cannot be made (too large for memory) is answered as the command's
    // failure, never left unanswered nor sent without its data.
    void send_ok(OrderedJson value) const
    {
        std::string text;
        try {
            text = dump_json(ok_envelope(m_page_id, std::move(value)));
        } catch (std::exception const& error) {
            std::cerr << "[desktop] making a command's reply failed: " << error.what() << "\n";
            send_error(reply_failed_error);
            return;
        }
        m_shell->replies.answer(m_id, std::move(text));
    }
    void send_error(std::string const& error) const { m_shell->replies.answer(m_id, dump_json(error_envelope(m_page_id, error))); }

private:
    Shell* m_shell;
    PageReplyId m_id;
    std::int64_t m_page_id;
};

std::string random_token()
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += hex[byte >> 4];
        token += hex[byte & 0xF];
    }
    return token;
}

bool tokens_match(std::string const& given, std::string const& expected)
{
    return !expected.empty() && given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

bool shows_own_origin(Shell& shell)
{
    char const* uri = webkit_web_view_get_uri(shell.view);
    if (!uri)
        return false;
    std::string_view page(uri);
    return page.starts_with(shell.page_origin)
        && (page.size() == shell.page_origin.size() || page[shell.page_origin.size()] == '/');
}

// The page's confirm and alert dialogs: {kind: info|warning|error, buttons: ok|okCancel|yesNo|
// {ok, cancel}}; true when the user chose the affirmative button.
void show_message_dialog(Shell& shell, Json const& request, PageReply reply)
{
#ifdef VELMORA_TEST_HOOKS
    if (shell.scripted_dialog_paths) {
        reply.send_ok(shell.scripted_confirm);
        return;
    }
#endif
    auto level = request.value("level", std::string("info"));
    GtkMessageType type = level == "warning" ? GTK_MESSAGE_WARNING : level == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    auto text = request.value("text", std::string());
    auto title = request.contains("title") && request["title"].is_string() ? request["title"].get<std::string>() : std::string();
    GtkWidget* dialog = gtk_message_dialog_new(shell.main_window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", title.empty() ? text.c_str() : title.c_str());
    if (!title.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());

    Json const buttons = request.contains("buttons") ? request["buttons"] : Json("ok");
    auto add = [&](char const* label, int response) { gtk_dialog_add_button(GTK_DIALOG(dialog), label, response); };
    if (buttons.is_object()) {
        add(buttons.value("cancel", std::string("_Cancel")).c_str(), GTK_RESPONSE_CANCEL);
        add(buttons.value("ok", std::string("_OK")).c_str(), GTK_RESPONSE_OK);
    } else if (buttons == "okCancel") {
        add("_Cancel", GTK_RESPONSE_CANCEL);
        add("_OK", GTK_RESPONSE_OK);
    } else if (buttons == "yesNo") {
        add("_No", GTK_RESPONSE_NO);
        add("_Yes", GTK_RESPONSE_YES);
    } else {
        add("_OK", GTK_RESPONSE_OK);
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons == "ok" ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);

    auto* held = new PageReply(reply);
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        try {
            static_cast<PageReply*>(data)->send_ok(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
        } catch (...) {
            std::cerr << "[desktop] answering a message dialog failed\n";
        }
        gtk_widget_destroy(GTK_WIDGET(self));
    }), held, +[](gpointer data, GClosure*) { delete static_cast<PageReply*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

// g++ 12, inlining the whole shell as one unit, takes the reply's JSON moved out of a command's
// result for maybe uninitialised: a false positive of its inliner, silenced here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void handle_request(Shell& shell, Json const& request, PageReply reply)
{
    auto kind = request.value("kind", std::string());
    if (kind == "message") {
        show_message_dialog(shell, request, reply);
        return;
    }
    if (kind == "quit-answer") {
        take_quit_answer(shell, request);
        reply.send_ok(true);
        return;
    }
    if (kind == "frame-left") {
        take_frame_left(shell, request);
        reply.send_ok(true);
        return;
    }
    if (kind == "keys-handed") {
        // The count the page's own reaches once the keys handed so far are in, as a quit question
        // would await it: an action that saves what is typed (Publish) waits for it first.
        reply.send_ok(shell.quit_guard.keys_handed.awaited());
        return;
    }
    if (kind != "invoke" || !request.contains("name") || !request["name"].is_string()) {
        reply.send_error("Malformed command request");
        return;
    }
    Json args = request.contains("args") ? request["args"] : Json::object();
    shell.dispatcher.dispatch(request["name"].get<std::string>(), std::move(args), [reply](app::CommandResult result) {
        if (result)
            reply.send_ok(std::move(*result));
        else
            reply.send_error(result.error());
    });
}
#pragma GCC diagnostic pop

enum class BodyRead { Whole, TooLarge, Failed };

// The request's body into `text`, at most `limit` bytes of it.
BodyRead read_body(WebKitURISchemeRequest* request, std::size_t limit, std::string& text)
{
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body)
        return BodyRead::Whole;
    char chunk[64 * 1024];
    auto outcome = BodyRead::Whole;
    while (true) {
        gssize got = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
        if (got < 0) {
            outcome = BodyRead::Failed;
            break;
        }
        if (got == 0)
            break;
        auto room = limit - text.size();
        text.append(chunk, std::min(room, static_cast<std::size_t>(got)));
        if (static_cast<std::size_t>(got) > room) {
            outcome = BodyRead::TooLarge;
            break;
        }
    }
    g_object_unref(body);
    return outcome;
}

// The next line of `text` from `at` on (without its line break), and `at` moved past it.
std::string_view next_line(std::string_view text, std::size_t& at)
{
    auto end = text.find('\n', at);
    if (end == std::string_view::npos)
        end = text.size();
    auto line = text.substr(at, end - at);
    at = end == text.size() ? end : end + 1;
    return line;
}

// A request from a page of another origin, another web view or a page script without the token.
bool from_foreign_caller(Shell& shell, WebKitURISchemeRequest* request, std::string_view token)
{
    if (webkit_uri_scheme_request_get_web_view(request) != shell.view || !tokens_match(std::string(token), shell.bridge_token)
        || !shows_own_origin(shell))
        return true;
    // WebKit names the requesting document's origin on every post; the bridge only ever posts from
    // the app's own page.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return origin && origin != shell.page_origin;
}

void refuse(WebKitURISchemeRequest* request, char const* why)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

} // namespace

bool is_page_request(std::string_view host, std::string_view path)
{
    return host == app_host && (path == page_request_path || path == page_events_path);
}

void serve_page_request(Shell& shell, WebKitURISchemeRequest* request, std::string_view path)
{
    std::optional<PageReply> kept;
    try {
        char const* method = webkit_uri_scheme_request_get_http_method(request);
        if (!method || std::string_view(method) != "POST") {
            refuse(request, "Commands are posted");
            return;
        }
        if (path == page_events_path) {
            // The body is the token alone.
            std::string body;
            if (read_body(request, shell.bridge_token.size() + 1, body) != BodyRead::Whole) {
                refuse(request, "Malformed events request");
                return;
            }
            std::size_t at = 0;
            if (from_foreign_caller(shell, request, next_line(body, at))) {
                refuse(request, foreign_caller_error);
                return;
            }
            shell.events.ask(shell.replies, request);
            return;
        }
        // The body: the token, the page's request number and the request itself, one a line.
        std::string body;
        auto read = read_body(request, max_request_bytes, body);
        if (read == BodyRead::Failed) {
            refuse(request, "The command request could not be read");
            return;
        }
        std::string_view text = body;
        std::size_t at = 0;
        auto token = next_line(text, at);
        auto number = next_line(text, at);
        std::int64_t page_id = 0;
        auto parsed_number = std::from_chars(number.data(), number.data() + number.size(), page_id);
        if (parsed_number.ec != std::errc() || parsed_number.ptr != number.data() + number.size()) {
            refuse(request, "Malformed command request");
            return;
        }
        if (from_foreign_caller(shell, request, token)) {
            shell.replies.answer_now(request, dump_json(error_envelope(page_id, foreign_caller_error)));
            return;
        }
        PageReply reply(shell, shell.replies.keep(request, page_id), page_id);
        kept = reply;
        if (read == BodyRead::TooLarge) {
            reply.send_error("Command request is too large");
            return;
        }
        auto parsed = parse_json(text.substr(at));
        if (!parsed || !parsed->is_object()) {
            reply.send_error("Malformed command request");
            return;
        }
        handle_request(shell, *parsed, reply);
    } catch (...) {
        try {
            throw;
        } catch (std::exception const& error) {
            std::cerr << "[desktop] handling a command request failed: " << error.what() << "\n";
        } catch (...) {
            std::cerr << "[desktop] handling a command request failed\n";
        }
        // A request already answered is not answered again.
        if (kept) {
            try {
                kept->send_error(handling_failed_error);
            } catch (...) {
                std::cerr << "[desktop] answering a failed command request failed\n";
            }
        }
    }
}

namespace {

std::string with_placeholder(std::string script, std::string_view placeholder, std::string const& value)
{
    // Values go in as JSON string literals, so no text can break out of the script.
    auto at = script.find(placeholder);
    if (at != std::string::npos)
        script.replace(at, placeholder.size(), dump_json(Json(value)));
    return script;
}

} // namespace

void install_page_bridge(Shell& shell, WebKitUserContentManager* content)
{
    shell.bridge_token = random_token();
    if (shell.bridge_token.empty())
        std::cerr << "[desktop] no random token available: the page's commands are disabled\n";

    // A page served by a development server posts to the app's scheme from another origin.
    if (shell.page_origin != app_origin)
        shell.replies.set_cross_origin_reader(shell.page_origin);

    std::string api(page_api_script());
    WebKitUserScript* page_api = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page_api);
    webkit_user_script_unref(page_api);

    auto bridge = with_placeholder(std::string(bridge_script()), "'__VELMORA_BRIDGE_TOKEN__'", shell.bridge_token);
    bridge = with_placeholder(bridge, "'__VELMORA_PAGE_ORIGIN__'", shell.page_origin);
    bridge = with_placeholder(bridge, "'__VELMORA_BRIDGE_URL__'", std::string(app_origin) + std::string(page_request_path));
    bridge = with_placeholder(bridge, "'__VELMORA_EVENTS_URL__'", std::string(app_origin) + std::string(page_events_path));
    WebKitUserScript* bridge_user_script = webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge_user_script);
    webkit_user_script_unref(bridge_user_script);
}

void answer_waiting_replies(Shell& shell)
{
    shell.events.release(shell.replies);
    shell.replies.answer_all([](std::int64_t page_id) { return dump_json(error_envelope(page_id, quitting_error)); });
}

void deliver_event(Shell& shell, std::string const& event, OrderedJson const& payload)
{
    // The answer to the bridge's open events request: no script runs for it, so no JavaScript
    // value is made in this process (WebKit makes them of a script's arguments and of its result,
    // even when no one asks for the result).
    shell.events.deliver(shell.replies, dump_json(OrderedJson { { "event", event }, { "payload", payload } }));
}

} // namespace velmora::shell
