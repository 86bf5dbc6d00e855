// Window "main": one GTK window holding one web view that shows the interface from the asset
// table under the app's own scheme. Also the rules of what the page may load: the main frame
// only ever shows the app's origin (and goes back to the start page whenever it is found
// elsewhere), new-window links go to the system's opener, and files the app's own top frame makes
// (blob: and data: URLs) are saved where the user chooses; every other download is cancelled.
// The web view's own context menu keeps only the editing entries of text.
// Main thread only; every GTK/WebKit callback here ends in a last-resort catch.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/app_dirs.hpp"
#include "common/json.hpp"
#include "config/app_identity.hpp"
#include "config/asset_table.hpp"
#include "shell/app_origin.hpp"
#include "shell/file_patterns.hpp"
#include "shell/gtk_compat.hpp"
#include "shell/sandbox_folders.hpp"
#include "shell/shell.hpp"

extern "C" {
extern unsigned char const velmora_window_icon_png[];
extern std::size_t const velmora_window_icon_png_size;
}

namespace velmora::shell {
namespace {

void log_callback_failure(char const* where)
{
    try {
        throw;
    } catch (std::exception const& error) {
        std::cerr << "[desktop] " << where << " failed: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "[desktop] " << where << " failed\n";
    }
}

// The scheme and host of a URL, for comparing origins and for logs that must not carry a
// path or query (which may hold sign-in codes).
std::string origin_of(std::string_view url)
{
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        auto colon = url.find(':');
        return std::string(url.substr(0, colon == std::string_view::npos ? 0 : colon + 1));
    }
    auto host_end = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, host_end));
}

// Hands a link the page asked for (a new window, a mail or phone link) to the system's opener.
// The page cannot learn the outcome (its window.open answers nothing either way), so when no
// program takes the link the user is told here, in a dialog over the window, instead of the
// click doing nothing.
void open_link_for_page(Shell& shell, std::string const& url)
{
    auto opened = open_external_url(url);
    if (opened)
        return;
    std::cerr << "[desktop] " << opened.error() << "\n";
#ifdef VELMORA_TEST_HOOKS
    if (shell.scripted_dialog_paths)
        return;
#endif
    GtkWidget* dialog = gtk_message_dialog_new(shell.main_window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
        GTK_BUTTONS_OK, "%s", "The link could not be opened");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s\n\n%s", url.c_str(), opened.error().c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Link not opened");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// Everything of the app's scheme: the interface's files, and the page's command requests.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    try {
        char const* raw_path = webkit_uri_scheme_request_get_path(request);
        std::string_view path = raw_path ? raw_path : "";
        GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
        std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        if (uri)
            g_uri_unref(uri);
        if (is_page_request(host, path)) {
            serve_page_request(*static_cast<Shell*>(data), request, path);
            return;
        }
        auto asset = host == app_host ? config::embedded_assets().lookup(path) : fail("unknown host");
        if (!asset) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", asset.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto size = static_cast<gsize>(asset->bytes.size());
        GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(asset->bytes.data(), size), static_cast<gssize>(size), g_free);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    } catch (...) {
        log_callback_failure("serving an interface file");
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Internal error");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer)
{
    // Closing only hides: the app, its page and its shared state stay alive until Quit.
    try {
        gtk_widget_hide(window);
    } catch (...) {
        log_callback_failure("hiding the main window");
    }
    return TRUE;
}

bool on_own_origin(Shell const& shell, std::string_view url) { return origin_of(url) == shell.page_origin; }

// Files only the app's own top frame may hand to the save dialog: object URLs it made (they carry
// their maker's origin) and inline data.
bool is_own_file_url(Shell const& shell, std::string_view url)
{
    if (url.starts_with("data:"))
        return true;
    if (!url.starts_with("blob:"))
        return false;
    auto inner = url.substr(5);
    return inner.starts_with(shell.page_origin) && inner.size() > shell.page_origin.size() && inner[shell.page_origin.size()] == '/';
}

// Navigation requests of any frame: the interface's own origin and inline documents pass; web
// pages pass only for frames (refused for the main frame when their answer arrives, as this
// WebKit does not say here which frame navigates); mail and phone links go to the system; every
// other scheme is refused. Blank documents are refused too (only a frame's own srcdoc passes): a
// frame already starts blank, and a blank main frame would no longer be the app. A redirect may
// only lead to a web page: WebKit refuses any other (the app's own scheme included) half-way and
// leaves an error page.
bool allow_navigation(Shell& shell, std::string const& url, bool redirect)
{
    bool web_page = url.starts_with("http://") || url.starts_with("https://");
    if (redirect && !web_page) {
        std::cerr << "[desktop] refused a redirect to a \"" << origin_of(url) << "\" URL\n";
        return false;
    }
    if (on_own_origin(shell, url))
        return true;
    if (url == "about:srcdoc" || url.starts_with("blob:") || url.starts_with("data:"))
        return true;
    if (web_page)
        return true;
    if (url.starts_with("mailto:") || url.starts_with("tel:")) {
        open_link_for_page(shell, url);
        return false;
    }
    std::cerr << "[desktop] refused navigation to a \"" << origin_of(url) << "\" URL\n";
    return false;
}

// An answer WebKit would save rather than show: a type it cannot show, or one sent as an attachment.
bool would_download(WebKitResponsePolicyDecision* decision)
{
    if (!webkit_response_policy_decision_is_mime_type_supported(decision))
        return true;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    char const* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition)
        return false;
    std::string_view value(disposition);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    return value.size() >= 10 && g_ascii_strncasecmp(value.data(), "attachment", 10) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    try {
        auto& shell = *static_cast<Shell*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
#ifdef VELMORA_TEST_HOOKS
            if (shell.allow_next_navigation) {
                shell.allow_next_navigation = false;
                return FALSE;
            }
#endif
            if (allow_navigation(shell, url, webkit_navigation_action_is_redirect(action)))
                return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            webkit_policy_decision_ignore(decision);
            if (config::is_openable_url(url))
                open_link_for_page(shell, url);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            std::string url = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
            bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
            if (would_download(response_decision)) {
                // Only the top frame's own files reach the save dialog; a frame's answer never does.
                if (main_frame && is_own_file_url(shell, url)) {
                    webkit_policy_decision_download(decision);
                } else {
                    std::cerr << "[desktop] refused a download from \"" << origin_of(url) << "\"\n";
                    webkit_policy_decision_ignore(decision);
                }
                return TRUE;
            }
            if (main_frame && !on_own_origin(shell, url)) {
                std::cerr << "[desktop] refused to leave the app for \"" << origin_of(url) << "\"\n";
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    } catch (...) {
        log_callback_failure("a navigation decision");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// The web view's own context menu is a browser's: "Open Image in New Window" (which opens
// nothing here), "Save Image As" (of a tile's small preview copy), "Reload", "Back", "Open Link".
// None belongs in the app. Over a text field or selected text the editing entries stay (Cut,
// Copy, Paste, Select All, spelling, emoji); anywhere else no menu opens.
struct KeptMenuAction {
    WebKitContextMenuAction action;
    char const* name;
};
constexpr KeptMenuAction kept_menu_actions[] {
    { WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut" },
    { WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy" },
    { WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste" },
    { WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text" },
    { WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete" },
    { WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all" },
    { WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess" },
    { WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found" },
    { WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling" },
    { WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling" },
    { WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert-emoji" },
    { WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input-methods" },
    { WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode" },
};

char const* kept_menu_action_name(WebKitContextMenuItem* item)
{
    auto action = webkit_context_menu_item_get_stock_action(item);
    for (auto const& kept : kept_menu_actions)
        if (kept.action == action)
            return kept.name;
    return nullptr;
}

// Leaves the kept entries, with a separator only between two of them; their names, in order.
std::vector<std::string> keep_editing_entries(WebKitContextMenu* menu)
{
    std::vector<WebKitContextMenuItem*> dropped;
    std::vector<std::string> kept;
    // A separator after a kept entry stays once a kept entry follows it.
    WebKitContextMenuItem* separator = nullptr;
    for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (separator)
                dropped.push_back(separator);
            separator = kept.empty() ? nullptr : item;
            if (kept.empty())
                dropped.push_back(item);
            continue;
        }
        char const* name = kept_menu_action_name(item);
        if (!name) {
            dropped.push_back(item);
            continue;
        }
        separator = nullptr;
        kept.emplace_back(name);
    }
    if (separator)
        dropped.push_back(separator);
    for (auto* item : dropped)
        webkit_context_menu_remove(menu, item);
    return kept;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data)
{
    try {
        std::vector<std::string> kept;
        if (webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit))
            kept = keep_editing_entries(menu);
        bool opens = !kept.empty();
#ifdef VELMORA_TEST_HOOKS
        // What opens, as the user sees it: every entry left in the menu.
        auto& shell = *static_cast<Shell*>(data);
        shell.context_menus += 1;
        shell.last_context_menu.clear();
        for (GList* entry = opens ? webkit_context_menu_get_items(menu) : nullptr; entry; entry = entry->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
            char const* name = kept_menu_action_name(item);
            shell.last_context_menu.push_back(name ? name
                    : webkit_context_menu_item_is_separator(item) ? "separator"
                                                                   : "action " + std::to_string(webkit_context_menu_item_get_stock_action(item)));
        }
#else
        (void)data;
#endif
        return opens ? FALSE : TRUE;
    } catch (...) {
        log_callback_failure("a context menu");
        return TRUE;
    }
}

// `window.open` and script-opened windows: never a second web view; allowed links go to the
// system's opener.
GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    try {
        std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (config::is_openable_url(url))
            open_link_for_page(*static_cast<Shell*>(data), url);
    } catch (...) {
        log_callback_failure("opening a new window");
    }
    return nullptr;
}

void load_start_page(Shell& shell)
{
    std::cerr << "[desktop] window \"main\" was not showing the app; loading its start page\n";
    shell.page_loaded = false;
    webkit_web_view_load_uri(shell.view, shell.start_url.c_str());
}

// Whether the view names a page of the app's origin.
bool view_on_own_origin(Shell const& shell)
{
    char const* uri = webkit_web_view_get_uri(shell.view);
    return uri && on_own_origin(shell, uri);
}

// Brings the app's start page back when the main frame is found elsewhere: off the app's origin,
// or on a document that is not of it while the view still names the app (what an error page
// leaves).
void restore_app_page(Shell& shell)
{
    if (!shell.view)
        return;
    if (!view_on_own_origin(shell)) {
        load_start_page(shell);
        return;
    }
    if (webkit_web_view_is_loading(shell.view))
        return;
    // The document checks itself: a script with no result callback makes no JavaScript value in
    // this process (see page_replies.hpp). Both texts go in as JSON string literals.
    auto script = "if (location.origin !== " + dump_json(Json(shell.page_origin)) + ") location.replace(" + dump_json(Json(shell.start_url)) + ");";
    webkit_web_view_evaluate_javascript(shell.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    try {
        auto& shell = *static_cast<Shell*>(data);
        if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)
            return;
#ifdef VELMORA_TEST_HOOKS
        if (shell.hold_foreign_page) {
            if (event == WEBKIT_LOAD_FINISHED)
                shell.hold_foreign_page = false;
            return;
        }
#endif
        if (!view_on_own_origin(shell)) {
            load_start_page(shell);
            return;
        }
        if (event == WEBKIT_LOAD_COMMITTED)
            shell.quit_guard.keys_handed.restart();
        if (event == WEBKIT_LOAD_FINISHED)
            shell.page_loaded = true;
    } catch (...) {
        log_callback_failure("a page load");
    }
}

// Runs before the web view takes a key press, so the press is counted as handed to the page. A
// key that is an accelerator (Ctrl+Q) never gets here: the window takes it first.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data)
{
    try {
        static_cast<Shell*>(data)->quit_guard.keys_handed.count(KeyPress { event->time, event->hardware_keycode });
    } catch (...) {
        log_callback_failure("counting a key press");
    }
    return GDK_EVENT_PROPAGATE;
}

// A pointer press on the web view, counted with the keys: the one that takes the focus from a
// frame back to the page ends the keys the frame took.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    try {
        if (event->type == GDK_BUTTON_PRESS)
            static_cast<Shell*>(data)->quit_guard.keys_handed.count_pointer_press();
    } catch (...) {
        log_callback_failure("counting a pointer press");
    }
    return GDK_EVENT_PROPAGATE;
}

// The built-in error page never takes the app's place: a failed navigation leaves the app's
// document where it was, and the page is checked afterwards in case the failure took it away.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data)
{
    try {
        auto& shell = *static_cast<Shell*>(data);
        std::cerr << "[desktop] a load of \"" << (failing_uri ? origin_of(failing_uri) : std::string()) << "\" failed"
                  << (error && error->message ? std::string(": ") + error->message : std::string()) << "\n";
        g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
            try {
                restore_app_page(*static_cast<Shell*>(data));
            } catch (...) {
                log_callback_failure("restoring the app's page");
            }
            return G_SOURCE_REMOVE;
        }, &shell, nullptr);
    } catch (...) {
        log_callback_failure("a failed load");
    }
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer)
{
    try {
        std::cerr << "[desktop] the page's process ended (" << static_cast<int>(reason) << "); reloading\n";
        webkit_web_view_reload(view);
    } catch (...) {
        log_callback_failure("reloading after the page's process ended");
    }
}

struct PendingDownload {
    WebKitDownload* download;
    Shell* shell;
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<PendingDownload*>(data);
    if (pending->shell->save_dialog == GTK_FILE_CHOOSER_NATIVE(dialog))
        pending->shell->save_dialog = nullptr;
    try {
        if (response == GTK_RESPONSE_ACCEPT) {
            GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
            char* uri = g_file_get_uri(file);
            set_download_destination(pending->download, file, uri);
            if (char* path = g_file_get_path(file)) {
                pending->shell->last_save_folder = std::filesystem::path(path).parent_path();
                g_free(path);
            }
            g_free(uri);
            g_object_unref(file);
        } else {
            webkit_download_cancel(pending->download);
        }
    } catch (...) {
        log_callback_failure("saving a download");
        webkit_download_cancel(pending->download);
    }
    g_object_unref(pending->download);
    delete pending;
    g_object_unref(dialog);
}

// One of the user's folders as the XDG user directories name it (Documents, Pictures), or empty.
std::filesystem::path user_folder(GUserDirectory which)
{
    char const* folder = g_get_user_special_dir(which);
    return folder ? std::filesystem::path(folder) : std::filesystem::path();
}

// Files the page makes (CSV, ZIP, PDF from blob: and data: URLs) are saved where the user says.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer data)
{
    try {
        auto& shell = *static_cast<Shell*>(data);
#ifdef VELMORA_TEST_HOOKS
        if (shell.scripted_dialog_paths) {
            if (shell.scripted_dialog_paths->empty()) {
                webkit_download_cancel(download);
            } else {
                GFile* file = g_file_new_for_path(shell.scripted_dialog_paths->front().c_str());
                char* uri = g_file_get_uri(file);
                set_download_destination(download, file, uri);
                g_free(uri);
                g_object_unref(file);
            }
            return TRUE;
        }
#endif
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Save file", shell.main_window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        std::string name = suggested_name ? suggested_name : "";
        if (!name.empty())
            gtk_file_chooser_set_current_name(chooser, name.c_str());
        // Never the program's working folder (GTK's default): the folder saved to last, else the
        // user's documents or pictures folder, as suits the file, else home.
        auto documents = user_folder(G_USER_DIRECTORY_DOCUMENTS);
        auto pictures = user_folder(G_USER_DIRECTORY_PICTURES);
        auto start = starting_folder(shell.last_save_folder, g_get_home_dir(),
            is_pictures_file(name) ? std::vector { pictures, documents } : std::vector { documents, pictures });
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
        auto* pending = new PendingDownload { WEBKIT_DOWNLOAD(g_object_ref(download)), &shell };
        g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), pending);
        shell.save_dialog = dialog;
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        // Once more now that it shows: GTK's own dialog picks its folder again when it maps.
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } catch (...) {
        log_callback_failure("asking where to save a download");
        webkit_download_cancel(download);
    }
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    try {
        auto& shell = *static_cast<Shell*>(data);
        WebKitURIRequest* request = webkit_download_get_request(download);
        std::string url = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
        if (webkit_download_get_web_view(download) != shell.view || !is_own_file_url(shell, url)) {
            std::cerr << "[desktop] cancelled a download from \"" << origin_of(url) << "\"\n";
            webkit_download_cancel(download);
            return;
        }
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
    } catch (...) {
        log_callback_failure("a download");
        webkit_download_cancel(download);
    }
}

WebKitWebContext* create_web_context(Shell& shell)
{
    // Web storage and cookies live in the app's data folder, so a test's private XDG folders
    // keep its runs apart from the user's. Both folders are made private before WebKit would make
    // them as the umask allows.
    std::string data_dir;
    std::string cache_dir;
    if (auto folders = webview_folders()) {
        data_dir = folders->data.string();
        cache_dir = folders->cache.string();
    } else {
        std::cerr << "[desktop] the web view's folders could not be made (" << folders.error() << "); its storage lasts this run only\n";
    }
    WebKitWebsiteDataManager* data = data_dir.empty()
        ? webkit_website_data_manager_new_ephemeral()
        : webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    if (!data_dir.empty()) {
        auto cookies = (std::filesystem::path(data_dir) / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The web process reads its zone rules from this folder; the sandbox shows it only what it is given.
    std::error_code missing;
    if (char const* zone_rules = g_getenv("ICU_TIMEZONE_FILES_DIR"); zone_rules && *zone_rules && std::filesystem::is_directory(zone_rules, missing))
        webkit_web_context_add_path_to_sandbox(context, zone_rules, TRUE);

    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_scheme, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &shell);
    return context;
}

// The default window icon, icons/32x32.png, is compiled in; should it not decode, the window keeps
// the system's default icon.
void set_window_icon(GtkWindow* window)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    auto const* bytes = reinterpret_cast<guchar const*>(velmora_window_icon_png);
    if (gdk_pixbuf_loader_write(loader, bytes, velmora_window_icon_png_size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_icon(window, pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

// The configured size, shrunk to the monitor's work area where that is smaller (a 1280 x 800
// laptop screen, say): a window taller than the screen hides the bottom of the page (the footer,
// the card editor) below the screen's edge. The minimum size still holds.
std::pair<int, int> default_size_within_work_area()
{
    int width = config::main_window.width;
    int height = config::main_window.height;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return { width, height };
    GdkRectangle area {};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width > 0)
        width = std::max(std::min(width, area.width), static_cast<int>(config::main_window.min_width));
    if (area.height > 0)
        height = std::max(std::min(height, area.height), static_cast<int>(config::main_window.min_height));
    return { width, height };
}

} // namespace

void create_main_window(Shell& shell)
{
    create_sandbox_folders();
    WebKitWebContext* context = create_web_context(shell);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    install_page_bridge(shell, content);
#ifdef VELMORA_TEST_HOOKS
    install_test_service_origins(content);
#endif

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef VELMORA_TEST_HOOKS
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
        "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);

    GtkWidget* window = gtk_application_window_new(shell.application);
    gtk_window_set_title(GTK_WINDOW(window), std::string(config::main_window.title).c_str());
    auto [width, height] = default_size_within_work_area();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GdkGeometry limits {};
    limits.min_width = config::main_window.min_width;
    limits.min_height = config::main_window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    set_window_icon(GTK_WINDOW(window));

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &shell);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(view, "create", G_CALLBACK(on_create_web_view), &shell);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &shell);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &shell);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);

    shell.main_window = GTK_WINDOW(window);
    shell.view = view;
    webkit_web_view_load_uri(view, shell.start_url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

void present_main_window(Shell& shell)
{
    if (!shell.main_window)
        return;
    restore_app_page(shell);
    gtk_window_deiconify(shell.main_window);
    gtk_widget_show(GTK_WIDGET(shell.main_window));
    gtk_window_present(shell.main_window);
}

} // namespace velmora::shell
