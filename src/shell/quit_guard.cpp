// Quitting without losing work unseen: when the user quits, the page is asked what quitting would
// lose (the event "quit-requested" with a question number; the page answers with a request of
// kind "quit-answer"), and only work the page names stops the app, behind a warning the user
// answers. The page never holds quitting up: without an answer in time the app quits. A signal
// (SIGTERM at the end of a session) quits without asking. Main thread only; every callback ends in
// a last-resort catch.
#include <iostream>

#include "shell/quit_question.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {
namespace {

void quit_now(Shell& shell)
{
    end_quit_guard(shell);
    g_application_quit(G_APPLICATION(shell.application));
}

void stop_waiting(Shell& shell)
{
    if (shell.quit_guard.answer_wait != 0)
        g_source_remove(shell.quit_guard.answer_wait);
    shell.quit_guard.answer_wait = 0;
}

gboolean on_no_answer(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    shell.quit_guard.answer_wait = 0;
    try {
        std::cerr << "[desktop] the page did not answer whether quitting loses work; quitting\n";
        quit_now(shell);
    } catch (...) {
        std::cerr << "[desktop] quitting failed\n";
    }
    return G_SOURCE_REMOVE;
}

void show_warning(Shell& shell, std::vector<std::string> const& unsaved_work)
{
    auto warning = quit_warning(unsaved_work);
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
            gtk_widget_destroy(GTK_WIDGET(self));
            if (response == GTK_RESPONSE_ACCEPT)
                quit_now(shell);
        } catch (...) {
            std::cerr << "[desktop] answering the quit warning failed\n";
        }
    }), &shell);
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer data) {
        auto& guard = static_cast<Shell*>(data)->quit_guard;
        if (guard.warning == self)
            guard.warning = nullptr;
    }), &shell);
    shell.quit_guard.warning = dialog;
    gtk_widget_show_all(dialog);
}

} // namespace

void quit_unless_work_is_lost(Shell& shell)
{
    auto& guard = shell.quit_guard;
    if (guard.warning) {
        gtk_window_present(GTK_WINDOW(guard.warning));
        return;
    }
    if (guard.answer_wait != 0)
        return;
    if (!shell.view || !shell.page_loaded) {
        quit_now(shell);
        return;
    }
    guard.question += 1;
    deliver_event(shell, "quit-requested", OrderedJson { { "question", guard.question } });
    guard.answer_wait = g_timeout_add(static_cast<guint>(quit_answer_wait.count()), on_no_answer, &shell);
}

void take_quit_answer(Shell& shell, Json const& request)
{
    auto answer = read_quit_answer(request);
    auto& guard = shell.quit_guard;
    if (!answer || guard.answer_wait == 0 || answer->question != guard.question)
        return;
    stop_waiting(shell);
    if (answer->unsaved_work.empty())
        quit_now(shell);
    else
        show_warning(shell, answer->unsaved_work);
}

void end_quit_guard(Shell& shell)
{
    stop_waiting(shell);
    if (auto* warning = shell.quit_guard.warning) {
        shell.quit_guard.warning = nullptr;
        gtk_widget_destroy(warning);
    }
}

} // namespace velmora::shell
