#include "shell/gtk_platform.hpp"
#include "shell/file_patterns.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "config/app_identity.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {
namespace {

using PickedPaths = Result<std::vector<std::filesystem::path>>;

struct PendingPick {
    std::promise<PickedPaths> answer;
    // Set to the folder the next dialog opens in once this one is answered.
    std::filesystem::path* last_folder = nullptr;
    bool folders = false;
    // Cleared once this dialog is answered.
    GtkFileChooserNative** shown = nullptr;
};

void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
    if (pending->shown && *pending->shown == GTK_FILE_CHOOSER_NATIVE(dialog))
        *pending->shown = nullptr;
    try {
        std::vector<std::filesystem::path> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = files; item; item = item->next) {
                if (char* path = g_file_get_path(G_FILE(item->data))) {
                    paths.emplace_back(path);
                    g_free(path);
                }
            }
            g_slist_free_full(files, g_object_unref);
            if (pending->last_folder && !paths.empty())
                *pending->last_folder = folder_of_pick(paths, pending->folders);
        }
        pending->answer.set_value(std::move(paths));
    } catch (...) {
        // The waiting thread sees a broken promise and reports the dialog as failed.
    }
    g_object_unref(dialog);
}

} // namespace

void GtkPlatform::emit_event(std::string_view event, OrderedJson payload, app::EventTarget)
{
    // Window "main" is the only window, so "every window" and "main" reach the same page.
    post_to_main([this, name = std::string(event), payload = std::move(payload)] { deliver_event(m_shell, name, payload); });
}

PickedPaths GtkPlatform::pick_files(app::FileFilter const& filter, app::Selection selection)
{
    return pick(false, &filter, selection);
}

PickedPaths GtkPlatform::pick_folders(app::Selection selection) { return pick(true, nullptr, selection); }

PickedPaths GtkPlatform::pick(bool folders, app::FileFilter const* filter, app::Selection selection)
{
    // If the closure is dropped unrun (shutdown), the pending pick dies with it and the waiting
    // thread sees a broken promise.
    auto owned = std::make_shared<PendingPick>();
    auto answer = owned->answer.get_future();
    std::optional<app::FileFilter> filter_copy;
    if (filter)
        filter_copy = *filter;
    post_to_main([this, owned, folders, filter_copy, selection]() mutable {
#ifdef VELMORA_TEST_HOOKS
        if (m_shell.scripted_dialog_paths) {
            auto* scripted = new std::pair<std::shared_ptr<PendingPick>, std::vector<std::filesystem::path>>(owned,
                std::vector<std::filesystem::path>(m_shell.scripted_dialog_paths->begin(), m_shell.scripted_dialog_paths->end()));
            g_timeout_add_full(G_PRIORITY_DEFAULT, m_shell.scripted_dialog_delay_ms, +[](gpointer data) -> gboolean {
                auto* answer = static_cast<decltype(scripted)>(data);
                answer->first->answer.set_value(std::move(answer->second));
                return G_SOURCE_REMOVE;
            }, scripted, +[](gpointer data) { delete static_cast<decltype(scripted)>(data); });
            return;
        }
#endif
        auto action = folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        char const* title = folders ? (selection == app::Selection::Multiple ? "Choose folders" : "Choose a folder")
                                    : (selection == app::Selection::Multiple ? "Choose photos" : "Choose a photo");
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, m_shell.main_window, action, "_Open", "_Cancel");
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, selection == app::Selection::Multiple);
        // Never "Recent", where a typed path leads nowhere: the folder of the last pick, else home.
        auto start = starting_folder(m_last_folder, g_get_home_dir());
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
        if (filter_copy && !filter_copy->extensions.empty()) {
            GtkFileFilter* file_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(file_filter, filter_copy->name.c_str());
            for (auto const& extension : filter_copy->extensions) {
                gtk_file_filter_add_pattern(file_filter, case_insensitive_pattern(extension).c_str());
            }
            gtk_file_chooser_add_filter(chooser, file_filter);
        }
        // The dialog owns the pending answer from here on; the shared owner lets it go.
        auto* moved = new PendingPick(std::move(*owned));
        moved->last_folder = &m_last_folder;
        moved->folders = folders;
        moved->shown = &m_shown_dialog;
        m_shown_dialog = dialog;
        g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), moved);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        // Once more now that it shows: GTK's own dialog starts on "Recent" when it maps unless
        // told otherwise then.
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
    });

    try {
        while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (m_shutting_down.load())
                return fail("The dialog was closed because the app is quitting");
        }
        return answer.get();
    } catch (std::future_error const&) {
        return fail("The dialog could not be shown");
    }
}

Status GtkPlatform::open_url(std::string const& url) { return open_external_url(url); }

void GtkPlatform::focus_main_window()
{
    post_to_main([this] { present_main_window(m_shell); });
}

Status open_external_url(std::string const& url)
{
    if (!config::is_openable_url(url))
        return fail("Only web, mail and phone links can be opened");
#ifdef VELMORA_TEST_HOOKS
    if (auto recorded = record_opened_url(url))
        return *recorded;
#endif
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string cause = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail("Failed to open URL: " + cause);
    }
    return {};
}

} // namespace velmora::shell
