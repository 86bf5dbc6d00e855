// The windowed application: checks the display, hands a later launch over to the running
// instance, builds window "main", runs the set-up step and the event loop. Main thread only.
#include "shell/run.hpp"

#include <cstdlib>
#include <exception>
#include <glib-unix.h>
#include <iostream>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <vector>

#include "auth/deep_links.hpp"
#include "app/command_table.hpp"
#include "app/notices.hpp"
#include "app/quit.hpp"
#include "common/app_dirs.hpp"
#include "common/build_info.hpp"
#include "common/env.hpp"
#include "config/app_identity.hpp"
#include "config/asset_table.hpp"
#include "mcp/bridge_server.hpp"
#include "shell/app_origin.hpp"
#include "shell/instance_lock.hpp"
#include "shell/launch_args.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/zone_rules.hpp"

namespace velmora::shell {
namespace {

constexpr int fatal_status = 101;

std::string dev_server_origin(std::string_view url)
{
    auto scheme_end = url.find("://");
    auto host_end = scheme_end == std::string_view::npos ? url.size() : url.find('/', scheme_end + 3);
    return std::string(url.substr(0, host_end));
}

// The asset table is built on a thread of its own with a generous stack, as the interface's
// table is large; nothing else runs meanwhile.
enum class BuildOutcome { Built, NoThread, Failed };

BuildOutcome build_packaged_configuration()
{
    struct Job {
        bool failed = false;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8u * 1024 * 1024);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, +[](void* data) -> void* {
        auto& job = *static_cast<Job*>(data);
        try {
            auto const& table = config::embedded_assets();
            job.failed = table.entries().empty();
        } catch (...) {
            job.failed = true;
        }
        return nullptr;
    }, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0)
        return BuildOutcome::NoThread;
    pthread_join(thread, nullptr);
    return job.failed ? BuildOutcome::Failed : BuildOutcome::Built;
}

Status run_setup_step(Shell& shell)
{
    if (shell.main_window) {
        auto title = env_value("BRAND_NAME", build_info::brand_name, "Velmora");
        gtk_window_set_title(shell.main_window, title.c_str());
    }
    if (auto linked = auth::setup_deep_links(shell.states.auth, shell.platform, shell.launch_args); !linked)
        return linked;
    if (auto started = mcp::start_bridge_server(shell.states.mcp, shell.runtime, shell.platform); !started)
        return started;
    return {};
}

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line)
{
    int count = 0;
    char** raw = g_application_command_line_get_arguments(command_line, &count);
    std::vector<std::string> args(raw, raw + count);
    g_strfreev(raw);
    if (args.size() == 2) {
        if (auto unpacked = unpack_launch_args(args[1]))
            return *unpacked;
    }
    return args;
}

int on_command_line(GApplication* application, GApplicationCommandLine* command_line, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    try {
        if (!g_application_command_line_get_is_remote(command_line)) {
            create_main_window(shell);
            if (auto ready = run_setup_step(shell); !ready) {
                std::cerr << "Failed to setup app: " << ready.error() << "\n";
                shell.exit_status = 1;
                g_application_quit(application);
            }
            return 0;
        }
        // A later launch: its arguments may carry a sign-in callback; it always brings the
        // window back.
        auto args = arguments_of(command_line);
#ifdef VELMORA_TEST_HOOKS
        shell.handed_over.push_back(args);
#endif
        auth::handle_deep_link_args(shell.states.auth, shell.platform, args);
    } catch (std::exception const& error) {
        std::cerr << "[desktop] handling a launch failed: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "[desktop] handling a launch failed\n";
    }
    return 0;
}

// The user activated the running app again (for example from the dock or launcher).
void on_activate(GApplication*, gpointer data)
{
    try {
        static_cast<Shell*>(data)->platform.focus_main_window();
    } catch (...) {
        std::cerr << "[desktop] bringing the window back failed\n";
    }
}

// A signal (the session ending, a kill) quits at once, without asking the page: nobody may be
// there to answer a warning, and the session waits for no one.
gboolean on_termination_signal(gpointer application)
{
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

void run_editing_command(Shell& shell, char const* command)
{
    if (shell.view)
        webkit_web_view_execute_editing_command(shell.view, command);
}

// What a menu item does: quit (unless the page names work that quitting would lose), run one of
// WebKit's editing commands on the page, or hand the page an "edit-command" it answers like the
// key press. Undo and Redo go to the page:
// WebKit's own history spans every field of the page, so its Undo could bring back text
// of a field left long ago instead of taking back the editor's last step.
enum class MenuEffect { Quit, EditingCommand, PageCommand };

struct MenuAction {
    char const* name;
    MenuEffect effect;
    char const* command; // the editing command, or the page's command name
};

void run_menu_action(Shell& shell, MenuAction const& action)
{
    switch (action.effect) {
    case MenuEffect::Quit:
        quit_unless_work_is_lost(shell);
        break;
    case MenuEffect::EditingCommand:
        run_editing_command(shell, action.command);
        break;
    case MenuEffect::PageCommand:
        deliver_event(shell, "edit-command", OrderedJson { { "command", action.command } });
        break;
    }
}

void install_application_menu(Shell& shell)
{
    static constexpr MenuAction actions[] {
        { "quit", MenuEffect::Quit, nullptr },
        { "undo", MenuEffect::PageCommand, "undo" },
        { "redo", MenuEffect::PageCommand, "redo" },
        { "cut", MenuEffect::EditingCommand, WEBKIT_EDITING_COMMAND_CUT },
        { "copy", MenuEffect::EditingCommand, WEBKIT_EDITING_COMMAND_COPY },
        { "paste", MenuEffect::EditingCommand, WEBKIT_EDITING_COMMAND_PASTE },
        { "select-all", MenuEffect::EditingCommand, WEBKIT_EDITING_COMMAND_SELECT_ALL },
    };
    for (auto const& action : actions) {
        GSimpleAction* simple = g_simple_action_new(action.name, nullptr);
        g_object_set_data(G_OBJECT(simple), "velmora-menu-action", const_cast<MenuAction*>(&action));
        g_signal_connect(simple, "activate", G_CALLBACK(+[](GSimpleAction* self, GVariant*, gpointer data) {
            try {
                auto const* menu_action = static_cast<MenuAction const*>(g_object_get_data(G_OBJECT(self), "velmora-menu-action"));
                if (menu_action)
                    run_menu_action(*static_cast<Shell*>(data), *menu_action);
            } catch (...) {
                std::cerr << "[desktop] a menu action failed\n";
            }
        }), &shell);
        g_action_map_add_action(G_ACTION_MAP(shell.application), G_ACTION(simple));
        g_object_unref(simple);
    }
    // Only Quit gets a shortcut here: the page handles the editing shortcuts itself, and an
    // application accelerator would take them away from the page's own undo.
    char const* quit_keys[] = { "<Primary>q", nullptr };
    gtk_application_set_accels_for_action(shell.application, "app.quit", quit_keys);

    GMenu* bar = g_menu_new();
    GMenu* app_menu = g_menu_new();
    g_menu_append(app_menu, "_Quit", "app.quit");
    GMenu* edit_menu = g_menu_new();
    g_menu_append(edit_menu, "_Undo", "app.undo");
    g_menu_append(edit_menu, "_Redo", "app.redo");
    GMenu* clipboard = g_menu_new();
    g_menu_append(clipboard, "Cu_t", "app.cut");
    g_menu_append(clipboard, "_Copy", "app.copy");
    g_menu_append(clipboard, "_Paste", "app.paste");
    g_menu_append(clipboard, "Select _All", "app.select-all");
    g_menu_append_section(edit_menu, nullptr, G_MENU_MODEL(clipboard));
    auto brand = std::string(config::identity.product_name);
    g_menu_append_submenu(bar, brand.c_str(), G_MENU_MODEL(app_menu));
    g_menu_append_submenu(bar, "_Edit", G_MENU_MODEL(edit_menu));
    gtk_application_set_menubar(shell.application, G_MENU_MODEL(bar));
    g_object_unref(clipboard);
    g_object_unref(edit_menu);
    g_object_unref(app_menu);
    g_object_unref(bar);
}

} // namespace

Shell::Shell(GtkApplication* application, std::vector<std::string> launch_args)
    : application(application)
    , launch_args(std::move(launch_args))
    , platform(*this)
    , context { states.local_files, states.export_state, states.auth, states.mcp, platform, runtime }
    , dispatcher(app::command_table(), context, [](std::function<void()> task) { post_to_main(std::move(task)); })
{
    app::send_notices_to_page(context);
    std::string_view dev_server = build_info::dev_server_url;
    if (!dev_server.empty()) {
        page_origin = dev_server_origin(dev_server);
        start_url = std::string(dev_server);
    } else {
        page_origin = std::string(app_origin);
        start_url = std::string(app_origin) + "/";
    }
}

int run(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    // First, while this is the only thread: the web process inherits the environment.
    use_shipped_zone_rules();

    switch (build_packaged_configuration()) {
    case BuildOutcome::NoThread:
        std::cerr << "unable to create thread with 8MiB stack\n";
        return fatal_status;
    case BuildOutcome::Failed:
        std::cerr << "the generated context panicked during creation\n";
        return fatal_status;
    case BuildOutcome::Built:
        break;
    }

    // GTK is initialised without the command line: no GTK option may take an argument away.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "failed to build Velmora desktop app: cannot open the display\n";
        return fatal_status;
    }
    g_set_prgname(app_identifier);
    g_set_application_name(std::string(config::identity.product_name).c_str());

    GtkApplication* application = gtk_application_new(app_identifier, G_APPLICATION_HANDLES_COMMAND_LINE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        std::cerr << "failed to build Velmora desktop app: " << (error ? error->message : "registration failed") << "\n";
        g_clear_error(&error);
        g_object_unref(application);
        return fatal_status;
    }

    auto packed = pack_launch_args(args);
    char* run_argv[] = { argv[0], packed.data(), nullptr };
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // A later launch: the running instance gets the arguments; this process ends with its answer.
        int status = g_application_run(G_APPLICATION(application), 2, run_argv);
        g_object_unref(application);
        return status;
    }

    auto lock = InstanceLock::acquire();
    if (!lock) {
        std::cerr << lock.error() << "\n";
        g_object_unref(application);
        return 1;
    }

    int status = 0;
    {
        Shell shell(application, args);
        install_application_menu(shell);
        g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &shell);
        g_signal_connect(application, "activate", G_CALLBACK(on_activate), &shell);
        guint term_source = g_unix_signal_add(SIGTERM, on_termination_signal, application);
        guint int_source = g_unix_signal_add(SIGINT, on_termination_signal, application);
#ifdef VELMORA_TEST_HOOKS
        start_test_control(shell);
#endif
        status = g_application_run(G_APPLICATION(application), 2, run_argv);
        g_source_remove(term_source);
        g_source_remove(int_source);
        end_quit_guard(shell);
        stop_main_thread_posts();
        shell.platform.shut_down();
        answer_waiting_replies(shell);
        if (!app::finish_background_work(shell.runtime)) {
            // Tearing the shell down would pull the states from under the work still running.
            std::cerr << "[desktop] background work did not stop in time; ending the process\n";
            std::_Exit(shell.exit_status != 0 ? shell.exit_status : status);
        }
        if (shell.main_window)
            gtk_widget_destroy(GTK_WIDGET(shell.main_window));
        shell.main_window = nullptr;
        shell.view = nullptr;
        if (shell.exit_status != 0)
            status = shell.exit_status;
    }
    g_object_unref(application);
    return status;
}

} // namespace velmora::shell
