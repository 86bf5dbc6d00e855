#pragma once
// Reading whole files through close-on-exec descriptors, so a child the program starts meanwhile
// on another thread (ExifTool) never inherits one. Files on disk are outside input: a state file
// or a photo can have turned into a link, a FIFO or a device since the program last looked, so
// `open_regular_file` opens without following a link, never waits on a FIFO, and hands out only
// a regular file, whose size it took from the open descriptor. A library photo's path was resolved
// when it was scanned or picked, so `open_resolved_regular_file` also follows no link in the
// folders along it. Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace velmora {

// Texts of the failures below that are this module's own; the others are the system's.
namespace read_file_texts {
inline constexpr char const* link = "It is a symbolic link, not a file";
inline constexpr char const* not_regular = "It is not a regular file";
inline constexpr char const* too_large_prefix = "It is larger than ";
inline constexpr char const* folder_link_prefix = "A folder on its path is a symbolic link: ";
} // namespace read_file_texts

// What lies at a state file's path.
struct StateFileRead {
    enum class Found { Nothing, Text, Unusable };
    Found found = Found::Nothing;
    // Text: the file's bytes. Unusable: why what lies there can never be read as the state file
    // (a link, a FIFO, a device, a folder, or more than the cap), so the caller sets it aside
    // rather than failing on it at every start.
    std::string text;
};

class PathFolder;

// A regular file open for reading; owns its descriptor (close-on-exec) and closes it when dropped.
class RegularFile {
public:
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(RegularFile const&) = delete;
    RegularFile& operator=(RegularFile const&) = delete;
    ~RegularFile();

    // The open descriptor, still owned by this object.
    [[nodiscard]] int descriptor() const { return m_descriptor; }
    // The size the file had when it was opened.
    [[nodiscard]] std::uintmax_t size() const { return m_size; }

    // The file's bytes from its start, at most `size()` of them even when the file has grown
    // since. Fails with "It is larger than <n> bytes" when `size()` exceeds `max_bytes`, and with
    // the system's text when a read fails.
    [[nodiscard]] Result<std::string> read_contents(std::uintmax_t max_bytes);

private:
    friend Result<RegularFile> open_regular_file(std::filesystem::path const& path);
    friend Result<RegularFile> open_regular_file_in(PathFolder const& folder, std::string const& name);
    friend Result<StateFileRead> read_state_file(std::filesystem::path const& path, std::uintmax_t max_bytes);
    RegularFile(int descriptor, std::uintmax_t size);

    int m_descriptor = -1;
    std::uintmax_t m_size = 0;
};

// A folder held open as a place to find names in (O_PATH, close-on-exec): whatever is later put
// at its path, names are looked up in this very folder. Nothing can be read through it. Owns the
// descriptor.
class PathFolder {
public:
    PathFolder(PathFolder&& other) noexcept;
    PathFolder& operator=(PathFolder&& other) noexcept;
    PathFolder(PathFolder const&) = delete;
    PathFolder& operator=(PathFolder const&) = delete;
    ~PathFolder();

    [[nodiscard]] int descriptor() const { return m_descriptor; }

private:
    friend Result<PathFolder> open_resolved_folder(std::filesystem::path const& folder);
    explicit PathFolder(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor = -1;
};

// Opens `path` for reading without following a link in its last component. Fails with
// "It is a symbolic link, not a file" for a link, "It is not a regular file" for a folder, FIFO,
// socket or device (without waiting on a FIFO that has no writer), and with the system's text
// otherwise ("No such file or directory", "Permission denied", ...).
[[nodiscard]] Result<RegularFile> open_regular_file(std::filesystem::path const& path);

// The folder at a resolved path (absolute, as realpath gives it), reached from "/" one folder at a
// time without following a link: a folder swapped for a link to another folder since the path
// was resolved is refused with "A folder on its path is a symbolic link: <its name>" (made valid
// UTF-8), anything else with the system's text ("Not a directory", "No such file or directory").
[[nodiscard]] Result<PathFolder> open_resolved_folder(std::filesystem::path const& folder);

// The entry `name` of the folder, opened as `open_regular_file` opens a path.
[[nodiscard]] Result<RegularFile> open_regular_file_in(PathFolder const& folder, std::string const& name);

// A regular file at a resolved path: its folder as `open_resolved_folder` opens it, then the
// file in it as `open_regular_file_in`. For a library photo, whose path was resolved when it was
// scanned or picked; a link anywhere on the path now leads somewhere the user never chose.
[[nodiscard]] Result<RegularFile> open_resolved_regular_file(std::filesystem::path const& path);

// A state file of at most `max_bytes`, opened as `open_regular_file` does. Fails with the
// system's text when the file may be fine but cannot be read now ("Permission denied").
[[nodiscard]] Result<StateFileRead> read_state_file(std::filesystem::path const& path, std::uintmax_t max_bytes);

// The whole file, or nothing when it does not exist. Follows links and reads any kind of file
// to its end: only for files the system owns (such as "/etc/machine-id"), never for the
// program's state files or the user's photos. Fails with the system's text.
[[nodiscard]] Result<std::optional<std::string>> read_file_if_present(std::filesystem::path const& path);

// The whole file; a missing file fails like any other ("No such file or directory"). The same
// caution as `read_file_if_present`.
[[nodiscard]] Result<std::string> read_whole_file(std::filesystem::path const& path);

} // namespace velmora
