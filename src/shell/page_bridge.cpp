// The page's command surface: the command object in the page's own world, the bridge script and
// the command handler in a private world of the top frame, the replies, the message dialog, and
// events pushed to the page. A message is only answered when it carries this process's token and
// the web view shows the app's own origin. Main thread only; every callback ends in a
// last-resort catch.
#include <exception>
#include <iostream>
#include <optional>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "common/json.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {
namespace {

constexpr char const* bridge_world = "velmora-bridge";
constexpr char const* handler_name = "velmora";
// Largest request the page may send; command arguments are small records and lists of ids.
constexpr std::size_t max_request_bytes = 16u * 1024 * 1024;
constexpr char const* foreign_caller_error = "Commands are only accepted from the app's own page";
constexpr char const* handling_failed_error = "Command failed: unexpected failure";
constexpr char const* quitting_error = "The app is quitting";

// One reply to the page, as the number it waits under in the shell's replies: copies of this
// may be dropped on any thread (the blocking pool, a post dropped at shutdown) without touching
// WebKit. Answered at most once, on the main thread.
class PageReply {
public:
    PageReply(Shell& shell, PageReplyId id) : m_shell(&shell), m_id(id) { }

    void send(OrderedJson const& envelope) const { m_shell->replies.answer(m_id, dump_json(envelope)); }

private:
    Shell* m_shell;
    PageReplyId m_id;
};

// The value keeps the key order its command built (see app/command.hpp).
OrderedJson ok_envelope(OrderedJson value) { return OrderedJson { { "ok", true }, { "value", std::move(value) } }; }
OrderedJson error_envelope(std::string const& error) { return OrderedJson { { "ok", false }, { "error", error } }; }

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

std::string string_property(JSCValue* object, char const* name)
{
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value && jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
    }
    if (value)
        g_object_unref(value);
    return text;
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
        reply.send(ok_envelope(shell.scripted_confirm));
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
            static_cast<PageReply*>(data)->send(ok_envelope(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
        } catch (...) {
            std::cerr << "[desktop] answering a message dialog failed\n";
        }
        gtk_widget_destroy(GTK_WIDGET(self));
    }), held, +[](gpointer data, GClosure*) { delete static_cast<PageReply*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

void handle_request(Shell& shell, Json const& request, PageReply reply)
{
    auto kind = request.value("kind", std::string());
    if (kind == "message") {
        show_message_dialog(shell, request, reply);
        return;
    }
    if (kind != "invoke" || !request.contains("name") || !request["name"].is_string()) {
        reply.send(error_envelope("Malformed command request"));
        return;
    }
    Json args = request.contains("args") ? request["args"] : Json::object();
    shell.dispatcher.dispatch(request["name"].get<std::string>(), std::move(args), [reply](app::CommandResult result) {
        reply.send(result ? ok_envelope(std::move(*result)) : error_envelope(result.error()));
    });
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw_reply, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    std::optional<PageReply> kept;
    try {
        // Nothing of the message is kept past this handler: its values live in a context WebKit
        // retires on its own schedule.
        PageReply reply(shell, shell.replies.keep(raw_reply));
        kept = reply;
        if (!jsc_value_is_object(message) || !tokens_match(string_property(message, "token"), shell.bridge_token)
            || !shows_own_origin(shell)) {
            reply.send(error_envelope(foreign_caller_error));
            return TRUE;
        }
        auto text = string_property(message, "request");
        if (text.size() > max_request_bytes) {
            reply.send(error_envelope("Command request is too large"));
            return TRUE;
        }
        auto request = parse_json(text);
        if (!request || !request->is_object()) {
            reply.send(error_envelope("Malformed command request"));
            return TRUE;
        }
        handle_request(shell, *request, reply);
    } catch (...) {
        try {
            throw;
        } catch (std::exception const& error) {
            std::cerr << "[desktop] handling a command message failed: " << error.what() << "\n";
        } catch (...) {
            std::cerr << "[desktop] handling a command message failed\n";
        }
        // A reply already answered is not answered again.
        if (kept) {
            try {
                kept->send(error_envelope(handling_failed_error));
            } catch (...) {
                std::cerr << "[desktop] answering a failed command message failed\n";
            }
        }
    }
    return TRUE;
}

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

    g_signal_connect(content, (std::string("script-message-with-reply-received::") + handler_name).c_str(),
        G_CALLBACK(on_bridge_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, bridge_world);

    std::string api(page_api_script());
    WebKitUserScript* page_api = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page_api);
    webkit_user_script_unref(page_api);

    auto bridge = with_placeholder(std::string(bridge_script()), "'__VELMORA_BRIDGE_TOKEN__'", shell.bridge_token);
    bridge = with_placeholder(bridge, "'__VELMORA_PAGE_ORIGIN__'", shell.page_origin);
    WebKitUserScript* bridge_user_script = webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge_user_script);
    webkit_user_script_unref(bridge_user_script);
}

void answer_waiting_replies(Shell& shell) { shell.replies.answer_all(dump_json(error_envelope(quitting_error))); }

void deliver_event(Shell& shell, std::string const& event, OrderedJson const& payload)
{
    if (!shell.view)
        return;
    // The message travels as one JSON string argument, never spliced into the script's code.
    auto message = dump_json(OrderedJson { { "event", event }, { "payload", payload } });
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "message", g_variant_new_string(message.c_str()));
    webkit_web_view_call_async_javascript_function(shell.view,
        "window.dispatchEvent(new CustomEvent('velmora:event', { detail: message }));", -1,
        g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace velmora::shell
