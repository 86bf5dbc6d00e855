// Quitting without losing work unseen: when the user quits, the page is asked what quitting would
// lose (the event "quit-requested" with a question number; the page answers with a request of
// kind "quit-answer"), and only work the page names stops the app, behind a warning the user
// answers. A page that does not answer in time never holds quitting up, but neither does it quit
// unasked: it may be busy with keys the user just typed, so the user is asked instead, and a late
// answer still quits or names the work until the user has chosen. A running export is named in
// every warning (quitting stops it), its count kept up while the warning is open; a warning that
// named only the export gives way, once it has ended, to the quit asked afresh. A signal
// (SIGTERM at the end of a session) quits without asking. The steps are quit_question.cpp's; this carries them out with
// GTK. Main thread only; every callback ends in a last-resort catch.
#include <iostream>

#include "shell/quit_question.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {
namespace {

void stop_waiting(Shell& shell)
{
    if (shell.quit_guard.answer_wait != 0)
        g_source_remove(shell.quit_guard.answer_wait);
    shell.quit_guard.answer_wait = 0;
}

void take_warning_down(Shell& shell)
{
    if (auto* warning = shell.quit_guard.warning) {
        shell.quit_guard.warning = nullptr;
        gtk_widget_destroy(warning);
    }
}

void show_warning(Shell& shell);

// The export writing photos now, if any (a poisoned lock: none can be told).
std::optional<exports::ExportProgress> running_export(Shell& shell)
{
    return shell.states.export_state.running_export.with_lock([](auto const& running) { return running; }).value_or(std::nullopt);
}

// The warning for where the quit stands, with the running export as it stands now.
QuitWarning current_warning(Shell& shell)
{
    auto const& guard = shell.quit_guard;
    return warning_at(guard.flow.stage, guard.page_work, running_export(shell));
}

// `page_work`: what the page named, for the warning that names it.
void carry_out(Shell& shell, QuitAction action, std::vector<std::string> page_work = {})
{
    auto& guard = shell.quit_guard;
    switch (action) {
    case QuitAction::None:
        return;
    case QuitAction::AskPage:
        // The keys the page must have received before it saves what is typed.
        deliver_event(shell, "quit-requested", OrderedJson { { "question", guard.flow.question }, { "keys", guard.keys_handed.awaited() } });
        guard.answer_wait = g_timeout_add(static_cast<guint>(quit_answer_wait.count()), +[](gpointer data) -> gboolean {
            auto& shell = *static_cast<Shell*>(data);
            shell.quit_guard.answer_wait = 0;
            try {
                std::cerr << "[desktop] the page did not answer whether quitting loses work; asking the user\n";
                carry_out(shell, on_no_answer(shell.quit_guard.flow));
            } catch (...) {
                std::cerr << "[desktop] asking the user whether to quit failed\n";
            }
            return G_SOURCE_REMOVE;
        }, &shell);
        return;
    case QuitAction::ShowPageSilentWarning:
        guard.page_work.clear();
        show_warning(shell);
        return;
    case QuitAction::ShowWarning:
        stop_waiting(shell);
        guard.page_work = std::move(page_work);
        show_warning(shell);
        return;
    case QuitAction::BringWarningForward:
        if (guard.warning)
            gtk_window_present(GTK_WINDOW(guard.warning));
        return;
    case QuitAction::Quit:
        end_quit_guard(shell);
        g_application_quit(G_APPLICATION(shell.application));
        return;
    }
}

// How often the warning on screen is shown afresh, so the running export's count on it keeps up
// with the one on the page.
constexpr guint warning_refresh_ms = 250;

// Shows the warning on screen afresh while there is one; the export's count is all that moves.
// A warning left with nothing to name (its export has ended) gives way to the quit asked afresh.
gboolean refresh_warning(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    auto& guard = shell.quit_guard;
    if (!guard.warning) {
        guard.warning_refresh = 0;
        return G_SOURCE_REMOVE;
    }
    try {
        auto action = on_warning_refreshed(guard.flow, shell.view && shell.page_loaded, work_quitting_loses(guard.page_work, running_export(shell)));
        if (action != QuitAction::None) {
            guard.warning_refresh = 0;
            take_warning_down(shell);
            carry_out(shell, action);
            return G_SOURCE_REMOVE;
        }
        auto details = current_warning(shell).details;
        gchar* shown = nullptr;
        g_object_get(guard.warning, "secondary-text", &shown, nullptr);
        if (details != (shown ? shown : ""))
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(guard.warning), "%s", details.c_str());
        g_free(shown);
    } catch (...) {
        std::cerr << "[desktop] showing the quit warning afresh failed\n";
    }
    return G_SOURCE_CONTINUE;
}

void show_warning(Shell& shell)
{
    auto const warning = current_warning(shell);
    // A late answer naming work replaces the warning that the page was not answering.
    take_warning_down(shell);
    // The window may have been closed (hidden): the warning needs it on screen to sit on.
    present_main_window(shell);
    GtkWidget* dialog = gtk_message_dialog_new(shell.main_window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", warning.headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", warning.details.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), warning.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Stay", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit Anyway", GTK_RESPONSE_ACCEPT);
    // Enter and Escape both keep the work: only a deliberate choice loses it.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto& shell = *static_cast<Shell*>(data);
        try {
            if (shell.quit_guard.warning == GTK_WIDGET(self))
                shell.quit_guard.warning = nullptr;
            gtk_widget_destroy(GTK_WIDGET(self));
            carry_out(shell, on_warning_answered(shell.quit_guard.flow, response == GTK_RESPONSE_ACCEPT));
        } catch (...) {
            std::cerr << "[desktop] answering the quit warning failed\n";
        }
    }), &shell);
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer data) {
        // Gone without an answer (its window taken down with the main window's): the quit is over,
        // or a later Quit would only look for it.
        auto& guard = static_cast<Shell*>(data)->quit_guard;
        if (guard.warning == self) {
            guard.warning = nullptr;
            guard.flow.stage = QuitStage::Idle;
        }
    }), &shell);
    shell.quit_guard.warning = dialog;
    if (shell.quit_guard.warning_refresh == 0)
        shell.quit_guard.warning_refresh = g_timeout_add(warning_refresh_ms, refresh_warning, &shell);
    gtk_widget_show_all(dialog);
}

} // namespace

void quit_unless_work_is_lost(Shell& shell)
{
    auto app_work = work_quitting_loses({}, running_export(shell));
    carry_out(shell, on_quit_asked(shell.quit_guard.flow, shell.view && shell.page_loaded, app_work));
}

void take_quit_answer(Shell& shell, Json const& request)
{
    auto answer = read_quit_answer(request);
    if (!answer)
        return;
    auto& guard = shell.quit_guard;
    // The answer to the last question tells how far the page's count of keys has come; an
    // earlier one's count is older than what the window already compares.
    if (answer->question == guard.flow.question && answer->keys_received)
        guard.keys_handed.answered(*answer->keys_received);
    auto page_work = answer->unsaved_work;
    answer->unsaved_work = work_quitting_loses(std::move(answer->unsaved_work), running_export(shell));
    carry_out(shell, on_answer(guard.flow, *answer), std::move(page_work));
}

void take_frame_left(Shell& shell, Json const& request)
{
    if (auto received = read_keys_received(request))
        shell.quit_guard.keys_handed.frame_left(*received);
}

void end_quit_guard(Shell& shell)
{
    stop_waiting(shell);
    take_warning_down(shell);
    if (shell.quit_guard.warning_refresh != 0)
        g_source_remove(shell.quit_guard.warning_refresh);
    shell.quit_guard.warning_refresh = 0;
    shell.quit_guard.flow.stage = QuitStage::Idle;
}

} // namespace velmora::shell
