#pragma once
// Writing one exported file into the destination folder without ever following a link planted
// there: the bytes go to a new temporary file in the folder (a short name of its own, so the
// longest name that fits the folder still exports), opened exclusively, and are renamed
// into place — without replacing anything when overwriting is off, so "skipped" keeps its meaning
// even when a file appears meanwhile. Between the two steps the temporary file can be finished
// (its metadata copied in), so a file only ever appears under its name complete. The temporary
// name says which process on which machine wrote it, so the files an export killed on the way
// leaves in the user's folder can be told from those of an export still running. Any thread.
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/read_file.hpp"
#include "common/result.hpp"

namespace velmora::exports {

enum class Overwrite {
    No,
    Yes,
};

enum class WriteOutcome {
    Written,
    AlreadyExists,
};

// An exported file written under its temporary name and not yet in place. Removed with the
// object unless it was put in place.
class StagedFile {
public:
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(StagedFile const&) = delete;
    StagedFile& operator=(StagedFile const&) = delete;
    ~StagedFile();

    [[nodiscard]] std::filesystem::path const& path() const { return m_temporary; }

    // Renames the file to `target`; on failure the file is removed. When the name is taken and
    // `overwrite` is off, the file stays under its temporary name for another name to be tried.
    [[nodiscard]] Result<WriteOutcome> put_in_place(std::filesystem::path const& target, Overwrite overwrite);

    // Removes the file now.
    void discard();

private:
    friend Result<StagedFile> stage_export_file(std::filesystem::path const& folder, std::string_view bytes);
    friend Result<StagedFile> stage_export_file(std::filesystem::path const& folder, RegularFile const& source);
    explicit StagedFile(std::filesystem::path temporary) : m_temporary(std::move(temporary)) {}

    std::filesystem::path m_temporary;
};

// Writes `bytes` to a new temporary file in `folder`.
[[nodiscard]] Result<StagedFile> stage_export_file(std::filesystem::path const& folder, std::string_view bytes);

// Copies `source` to a new temporary file in `folder` a chunk at a time, so a file passing
// through unchanged never needs memory of its size; at most the size it had when it was opened,
// however it grows meanwhile. A read failure fails with "Could not read image: " and its cause.
[[nodiscard]] Result<StagedFile> stage_export_file(std::filesystem::path const& folder, RegularFile const& source);

// Removes from `folder` what exports that were killed or crashed left there: regular files named
// exactly as `stage_export_file` names them (or as ExifTool names its work file beside one),
// written on this machine by a process that no longer runs. The files of an export still running,
// here or in another process, links (never followed) and every other name stay. Nothing is removed
// when the folder cannot be read. The paths removed.
[[nodiscard]] std::vector<std::filesystem::path> remove_interrupted_exports(std::filesystem::path const& folder);

// Both steps at once, for a file that needs nothing more.
[[nodiscard]] Result<WriteOutcome> write_export_file(std::filesystem::path const& target, std::string_view bytes, Overwrite overwrite);

} // namespace velmora::exports
