#pragma once
// The running windowed application as the platform layer sees it: the GTK application, window
// "main" and its web view, the shared states, the task run time and the command dispatcher. One
// object for the life of the primary instance, created and used on the main thread only (other
// threads reach it through post_to_main). Internal to src/shell.
#include <cstdint>
#include <filesystem>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/runtime.hpp"
#include "app/shared_states.hpp"
#include "common/json.hpp"
#include "shell/gtk_platform.hpp"
#include "shell/page_replies.hpp"
#include "shell/quit_question.hpp"

namespace velmora::shell {

struct Shell {
    explicit Shell(GtkApplication* application, std::vector<std::string> launch_args);
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    GtkApplication* application;
    std::vector<std::string> launch_args;
    // The origin whose top frame may call commands, and the first URL the window loads.
    std::string page_origin;
    std::string start_url;
    // Proves that a command request came from our own bridge script.
    std::string bridge_token;

    GtkWindow* main_window = nullptr;
    WebKitWebView* view = nullptr;
    bool page_loaded = false;
    int exit_status = 0;
    // Command replies the page still waits for, and events on their way to it (page_bridge.cpp).
    PageReplies replies;
    PageEvents events;
    // The question asked of the page when the user quits (quit_guard.cpp): where the quit
    // stands, the key presses handed to the page (counted by window.cpp), the timer while the
    // page's answer is awaited, and the warning on screen (the one naming work, or the one asked
    // when the page did not answer in time).
    struct QuitGuard {
        QuitFlow flow;
        KeysHanded keys_handed;
        guint answer_wait = 0;
        GtkWidget* warning = nullptr;
        // What the page named for the warning on screen, and the timer that shows it afresh.
        std::vector<std::string> page_work;
        guint warning_refresh = 0;
    } quit_guard;
    // The save dialog of a download on screen, if any, and the folder the last download was saved
    // to, where the next save dialog opens (window.cpp; this run only).
    GtkFileChooserNative* save_dialog = nullptr;
    std::filesystem::path last_save_folder;
#ifdef VELMORA_TEST_HOOKS
    // Arguments that later launches handed over, kept for the test control socket.
    std::vector<std::vector<std::string>> handed_over;
    // When set, dialogs answer at once without showing: file dialogs with these paths (none =
    // cancelled), message dialogs with `scripted_confirm`.
    std::optional<std::vector<std::string>> scripted_dialog_paths;
    bool scripted_confirm = false;
    // How long a scripted file dialog stays "open" before it answers, as a user would take.
    unsigned scripted_dialog_delay_ms = 0;
    // Lets one navigation past the rules and keeps the page it leads to until it has loaded, so a
    // test can show how the app comes back from a page it should never be on.
    bool allow_next_navigation = false;
    bool hold_foreign_page = false;
    // Context menus the web view asked for, and the entries of the last one as it opened (none:
    // it did not open).
    int context_menus = 0;
    std::vector<std::string> last_context_menu;
#endif

    app::SharedStates states;
    GtkPlatform platform;
    app::AppContext context;
    app::Dispatcher dispatcher;
    // Last, so it is destroyed first: its threads finish their tasks while everything those
    // tasks use is still alive.
    app::Runtime runtime;
};

// Builds window "main" with its web view and starts loading the interface (window.cpp).
void create_main_window(Shell& shell);

// Installs the page's command object and the private-world bridge (page_bridge.cpp).
void install_page_bridge(Shell& shell, WebKitUserContentManager* content);

// Whether a request of the app's scheme comes from the page's bridge (a command, or a request for
// events), and serving it: answered now (refused) or kept until its command has run or an event
// comes (page_bridge.cpp).
[[nodiscard]] bool is_page_request(std::string_view host, std::string_view path);
void serve_page_request(Shell& shell, WebKitURISchemeRequest* request, std::string_view path);

// At shutdown, before the web view goes: answers every command the page still waits for with an
// error and releases its request (page_bridge.cpp).
void answer_waiting_replies(Shell& shell);

// Delivers a named event with its payload to the page of window "main" (page_bridge.cpp).
void deliver_event(Shell& shell, std::string const& event, OrderedJson const& payload);

// The user quits (the application menu, Ctrl+Q): the page is asked what quitting would lose.
// Nothing, or no page: the app quits. Otherwise window "main" shows a warning naming that work,
// with "Stay" and "Quit Anyway"; without an answer within quit_answer_wait, a warning that the
// page is not answering, with the same buttons (a late answer then quits, or names the work).
// A quit asked while a warning is open brings it forward (quit_guard.cpp). Main thread.
void quit_unless_work_is_lost(Shell& shell);

// The page's answer to the quit question (a request of kind "quit-answer"); an answer to an
// earlier question, one that comes after the user chose, or one that cannot be read, is ignored
// (quit_guard.cpp).
void take_quit_answer(Shell& shell, Json const& request);

// The page's word that a pointer press took the focus from a frame back to it (a request of kind
// "frame-left" with the page's count of key presses, "keysReceived"): the keys handed before
// that press went to the frame, and the quit question no longer awaits them (quit_guard.cpp).
void take_frame_left(Shell& shell, Json const& request);

// At shutdown: stops waiting for an answer and takes the warning down (quit_guard.cpp).
void end_quit_guard(Shell& shell);

// Unminimizes, shows and focuses window "main" (window.cpp). Main thread.
void present_main_window(Shell& shell);

// Opens a URL with the system's default handler when it is a web, mail or phone link.
[[nodiscard]] Status open_external_url(std::string const& url);

#ifdef VELMORA_TEST_HOOKS
// Serves the test control socket named by VELMORA_TEST_CONTROL, when set (test_hooks/test_control.cpp).
void start_test_control(Shell& shell);

// When VELMORA_TEST_OPENED_URLS names a file, appends `url` to it and answers how that went: the
// caller then opens nothing and reports that answer as its own. Nothing when the variable is unset
// (test_hooks/opened_urls.cpp).
std::optional<Status> record_opened_url(std::string const& url);

// When VELMORA_TEST_SERVICE_ORIGINS is set, hands the page those service origins before its
// scripts run (test_hooks/service_origins.cpp).
void install_test_service_origins(WebKitUserContentManager* content);
#endif

} // namespace velmora::shell
