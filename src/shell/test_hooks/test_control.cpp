// Test builds only: a control socket that lets the end-to-end tests drive the real app under
// Xvfb. Its path comes from VELMORA_TEST_CONTROL; each line in is one JSON request, each line out
// the answer:
//   {"op":"state"}                         -> {"loaded","visible","title","uri","handedOver",
//                  "foreignPageLoading"}
//   {"op":"eval","script":"<async body>"}  -> {"ok":true,"value":<JSON>} | {"ok":false,"error":"..."}
//   {"op":"emit","event":e,"payload":p,"target":"all"|"main"} -> {"ok":true}
//   {"op":"answer_dialogs","paths":[...],"confirm":bool,"delayMs":n} -> {"ok":true}: from now on
//                  dialogs answer without showing (file dialogs with the paths, none = cancelled,
//                  after `delayMs`, default 0; message dialogs at once with `confirm`);
//                  {"op":"answer_dialogs"} without paths shows them again
//   {"op":"file_dialog"} -> {"open":bool,"folder":path|null}: the real file dialog on screen (a
//                  picker, or a download's save dialog; when dialogs are not scripted) and the
//                  folder it shows
//   {"op":"cancel_file_dialog"} -> {"ok":bool}: closes that dialog as its Cancel button would
//   {"op":"show_foreign_page","uri":u} -> {"ok":true}: loads `u` in window "main" past the
//                  navigation rules and leaves it there, as if the app had been taken away; the
//                  state's "foreignPageLoading" stays true until that page has finished loading
//   {"op":"close"}  asks window "main" to close as the user would -> {"ok":true}
//   {"op":"context_menu"} -> {"asked":n,"entries":[...]}: how many context menus the web view asked
//                  for, and the entries of the last one as it opened (none: no menu opened)
//   {"op":"menu","action":a} -> {"ok":true}: runs the application menu's action `a` ("quit") as
//                  its menu item and shortcut do
//   {"op":"quit_warning"} -> {"open":bool,"text":…}: the warning a quit with unsaved work shows,
//                  its headline and details as one text
//   {"op":"answer_quit_warning","quit":bool} -> {"ok":bool}: chooses "Quit Anyway" or "Stay"
//   {"op":"running_export","done":n,"total":m} -> {"ok":true}: from now on an export is running,
//                  `done` of `total` photos, as far as quitting can tell (without them: none is)
//   {"op":"hand_unseen_key"} -> {"ok":true}: counts a key press as handed to the page that never
//                  reaches it, as one still on its way when the page answers the quit question
//   {"op":"quit"}   -> {"ok":true}, then the app quits
// Scripts run in the page's own world, so they reach window.__VELMORA__ exactly as the
// interface does. Release builds do not contain this file. Main thread only.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <gio/gunixsocketaddress.h>

#include "common/json.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {
namespace {

struct ControlConnection {
    Shell* shell;
    GSocketConnection* connection;
    GDataInputStream* input;
};

void write_line(GSocketConnection* connection, Json const& answer)
{
    auto text = dump_json(answer) + "\n";
    GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(output, text.data(), text.size(), nullptr, nullptr, nullptr);
}

Json window_state(Shell& shell)
{
    Json handed = Json::array();
    for (auto const& args : shell.handed_over)
        handed.push_back(args);
    char const* uri = shell.view ? webkit_web_view_get_uri(shell.view) : nullptr;
    char const* title = shell.main_window ? gtk_window_get_title(shell.main_window) : nullptr;
    return Json {
        { "loaded", shell.page_loaded },
        { "visible", shell.main_window && gtk_widget_get_visible(GTK_WIDGET(shell.main_window)) },
        { "title", title ? title : "" },
        { "uri", uri ? uri : "" },
        { "handedOver", handed },
        { "foreignPageLoading", shell.hold_foreign_page },
    };
}

// The file dialog on screen: a picker, or the save dialog of a download.
GtkFileChooserNative* shown_file_dialog(Shell& shell)
{
    GtkFileChooserNative* picker = shell.platform.shown_dialog();
    return picker ? picker : shell.save_dialog;
}

void on_script_finished(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* connection = static_cast<GSocketConnection*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    Json answer;
    if (!value) {
        answer = Json { { "ok", false }, { "error", error ? error->message : "no result" } };
        g_clear_error(&error);
    } else {
        char* text = jsc_value_to_json(value, 0);
        auto parsed = text ? parse_json(text) : Result<Json>(Json(nullptr));
        answer = Json { { "ok", true }, { "value", parsed ? *parsed : Json(nullptr) } };
        g_free(text);
        g_object_unref(value);
    }
    write_line(connection, answer);
    g_object_unref(connection);
}

void handle_line(ControlConnection& control, std::string const& line)
{
    Shell& shell = *control.shell;
    auto request = parse_json(line);
    if (!request || !request->is_object()) {
        write_line(control.connection, Json { { "ok", false }, { "error", "malformed request" } });
        return;
    }
    auto op = request->value("op", std::string());
    if (op == "state") {
        write_line(control.connection, window_state(shell));
    } else if (op == "eval" && shell.view) {
        auto script = request->value("script", std::string());
        webkit_web_view_call_async_javascript_function(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            on_script_finished, g_object_ref(control.connection));
    } else if (op == "emit") {
        auto target = request->value("target", std::string("all")) == "main" ? app::EventTarget::MainWindow : app::EventTarget::AllWindows;
        shell.platform.emit_event(request->value("event", std::string()), request->value("payload", Json(nullptr)), target);
        write_line(control.connection, Json { { "ok", true } });
    } else if (op == "answer_dialogs") {
        if (request->contains("paths") && (*request)["paths"].is_array())
            shell.scripted_dialog_paths = (*request)["paths"].get<std::vector<std::string>>();
        else
            shell.scripted_dialog_paths.reset();
        shell.scripted_confirm = request->value("confirm", false);
        shell.scripted_dialog_delay_ms = request->value("delayMs", 0u);
        write_line(control.connection, Json { { "ok", true } });
    } else if (op == "file_dialog") {
        GtkFileChooserNative* dialog = shown_file_dialog(shell);
        Json folder = nullptr;
        if (dialog) {
            if (char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))) {
                folder = current;
                g_free(current);
            }
        }
        write_line(control.connection, Json { { "open", dialog != nullptr }, { "folder", folder } });
    } else if (op == "cancel_file_dialog") {
        GtkFileChooserNative* dialog = shown_file_dialog(shell);
        if (dialog) {
            gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog));
            g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_CANCEL);
        }
        write_line(control.connection, Json { { "ok", dialog != nullptr } });
    } else if (op == "show_foreign_page" && shell.view) {
        shell.allow_next_navigation = true;
        shell.hold_foreign_page = true;
        webkit_web_view_load_uri(shell.view, request->value("uri", std::string("about:blank")).c_str());
        write_line(control.connection, Json { { "ok", true } });
    } else if (op == "close" && shell.main_window) {
        gtk_window_close(shell.main_window);
        write_line(control.connection, Json { { "ok", true } });
    } else if (op == "context_menu") {
        write_line(control.connection, Json { { "asked", shell.context_menus }, { "entries", shell.last_context_menu } });
    } else if (op == "menu") {
        auto action = request->value("action", std::string());
        bool known = g_action_group_has_action(G_ACTION_GROUP(shell.application), action.c_str());
        if (known)
            g_action_group_activate_action(G_ACTION_GROUP(shell.application), action.c_str(), nullptr);
        write_line(control.connection, Json { { "ok", known } });
    } else if (op == "quit_warning") {
        Json text = nullptr;
        if (auto* warning = shell.quit_guard.warning) {
            gchar* headline = nullptr;
            gchar* details = nullptr;
            g_object_get(warning, "text", &headline, "secondary-text", &details, nullptr);
            text = std::string(headline ? headline : "") + "\n" + (details ? details : "");
            g_free(headline);
            g_free(details);
        }
        write_line(control.connection, Json { { "open", shell.quit_guard.warning != nullptr }, { "text", text } });
    } else if (op == "answer_quit_warning") {
        auto* warning = shell.quit_guard.warning;
        write_line(control.connection, Json { { "ok", warning != nullptr } });
        if (warning)
            gtk_dialog_response(GTK_DIALOG(warning), request->value("quit", false) ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    } else if (op == "running_export") {
        std::optional<exports::ExportProgress> running;
        if (request->contains("total"))
            running = exports::ExportProgress { request->value("done", std::size_t { 0 }), request->value("total", std::size_t { 0 }) };
        (void)shell.states.export_state.running_export.with_lock([&](auto& progress) { progress = running; });
        write_line(control.connection, Json { { "ok", true } });
    } else if (op == "hand_unseen_key") {
        // No key has the hardware code 0: the press is known as none the view was handed.
        static std::uint32_t unseen_presses = 0;
        shell.quit_guard.keys_handed.count(KeyPress { ++unseen_presses, 0 });
        write_line(control.connection, Json { { "ok", true } });
    } else if (op == "quit") {
        write_line(control.connection, Json { { "ok", true } });
        g_application_quit(G_APPLICATION(shell.application));
    } else {
        write_line(control.connection, Json { { "ok", false }, { "error", "unknown op" } });
    }
}

void read_next_line(ControlConnection* control);

void on_line(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* control = static_cast<ControlConnection*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    if (!line) {
        g_object_unref(control->input);
        g_object_unref(control->connection);
        delete control;
        return;
    }
    try {
        handle_line(*control, line);
    } catch (std::exception const& error) {
        std::cerr << "[desktop test] control request failed: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "[desktop test] control request failed\n";
    }
    g_free(line);
    read_next_line(control);
}

void read_next_line(ControlConnection* control)
{
    g_data_input_stream_read_line_async(control->input, G_PRIORITY_DEFAULT, nullptr, on_line, control);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto* control = new ControlConnection { static_cast<Shell*>(data), G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr };
    control->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    read_next_line(control);
    return TRUE;
}

} // namespace

void start_test_control(Shell& shell)
{
    char const* path = std::getenv("VELMORA_TEST_CONTROL");
    if (!path || !*path)
        return;
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    GError* error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
            nullptr, nullptr, &error)) {
        std::cerr << "[desktop test] control socket failed: " << (error ? error->message : "") << "\n";
        g_clear_error(&error);
    }
    g_object_unref(address);
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &shell);
    g_socket_service_start(service);
    // The service lives as long as the process; the test removes its folder afterwards.
}

} // namespace velmora::shell
