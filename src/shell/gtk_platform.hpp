#pragma once
// The window shell's services as command bodies see them (app::Platform), on GTK. Events, focus
// and URLs may be asked from any thread; the pickers block their calling pool thread while the
// dialog runs on the main thread. Internal to src/shell.
#include <atomic>
#include <filesystem>

#include <gtk/gtk.h>

#include "app/platform.hpp"

namespace velmora::shell {

struct Shell;

class GtkPlatform final : public app::Platform {
public:
    explicit GtkPlatform(Shell& shell) : m_shell(shell) { }

    void emit_event(std::string_view event, OrderedJson payload, app::EventTarget target) override;
    Result<std::vector<std::filesystem::path>> pick_files(app::FileFilter const& filter, app::Selection selection) override;
    Result<std::vector<std::filesystem::path>> pick_folders(app::Selection selection) override;
    Status open_url(std::string const& url) override;
    void focus_main_window() override;

    // Called on the main thread once the event loop has ended: waiting pickers give up.
    void shut_down() { m_shutting_down.store(true); }

    // The file dialog on screen, if any (main thread).
    [[nodiscard]] GtkFileChooserNative* shown_dialog() const { return m_shown_dialog; }

private:
    Result<std::vector<std::filesystem::path>> pick(bool folders, app::FileFilter const* filter, app::Selection selection);

    Shell& m_shell;
    std::atomic<bool> m_shutting_down { false };
    // Where the file dialogs open: the folder of the last pick (main thread only).
    std::filesystem::path m_last_folder;
    GtkFileChooserNative* m_shown_dialog = nullptr;
};

} // namespace velmora::shell
