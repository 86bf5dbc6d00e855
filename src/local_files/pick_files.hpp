#pragma once
// Picking: the open dialog for image files, whose choice becomes a new file source at once, and
// the folder dialog, whose folders are remembered (not scanned) as folder sources. The dialog is
// shown before `import_lock` is taken, so a rescan may go on while it is open. Call from the
// blocking pool only: the dialogs block until the user closes them.
#include <filesystem>
#include <vector>

#include "app/platform.hpp"
#include "common/result.hpp"
#include "local_files/import_sources.hpp"
#include "local_files/local_file_store.hpp"

namespace velmora::local_files {

// The one "Images" filter of the file dialog. The extensions are lower-case; the dialog must match
// them in any case, since cameras write IMG_1.JPG and IMG_1.DNG.
[[nodiscard]] app::FileFilter image_file_filter();

// Turns chosen files into items of a new file source (files of one folder and stem become one
// item). Unsupported or non-regular files are dropped silently; when none is left the reply is
// empty and no source is created. The first item that cannot be resolved or measured ends the
// call with its error; the source and the items before it stay in the library.
[[nodiscard]] Result<std::vector<ImportItemDescriptor>> import_selected_files(LocalFileStore& store,
    std::vector<std::filesystem::path> const& chosen);

// Shows the file dialog and imports the choice (a cancelled dialog imports nothing).
[[nodiscard]] Result<std::vector<ImportItemDescriptor>> pick_import_files(LocalFileStore& store, app::Platform& platform);

// Shows the folder dialog and remembers the chosen folders with the given recursion. A cancelled
// dialog still loads and saves the import sources file and replies with empty lists.
[[nodiscard]] Result<ImportSourceScanResult> pick_import_folders(LocalFileStore& store, app::Platform& platform, bool recursive);

} // namespace velmora::local_files
