#pragma once
// What command bodies may ask of the window shell. The shell implements it on GTK/WebKit; tests
// use a fake. Only our own types cross this boundary.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::app {

enum class EventTarget {
    AllWindows,
    MainWindow,
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without dots, as the user would type them
};

enum class Selection {
    Single,
    Multiple,
};

class Platform {
public:
    virtual ~Platform() = default;

    // Pushes a named event with a JSON payload to the page(s), keys in the payload's own order (a
    // sorted `Json` converts and stays sorted). Any thread.
    virtual void emit_event(std::string_view event, OrderedJson payload, EventTarget target) = 0;

    // Shows an open dialog for files and waits for it. Call from the blocking pool only (the
    // dialog itself runs on the main thread). A cancelled dialog gives an empty list.
    [[nodiscard]] virtual Result<std::vector<std::filesystem::path>> pick_files(FileFilter const& filter, Selection selection) = 0;

    // As pick_files, for folders.
    [[nodiscard]] virtual Result<std::vector<std::filesystem::path>> pick_folders(Selection selection) = 0;

    // Opens a URL with the system's default handler. Any thread.
    [[nodiscard]] virtual Status open_url(std::string const& url) = 0;

    // Unminimizes, shows and focuses window "main"; each step's failure is ignored. Any thread.
    virtual void focus_main_window() = 0;
};

} // namespace velmora::app
