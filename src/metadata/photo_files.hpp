#pragma once
// ExifTool opens the files it is given by name, following links and waiting on FIFOs. A library
// photo can have been swapped for a link (to /dev/zero, to a file outside the library), a FIFO or
// a device since the scan, and can be swapped again between any check and ExifTool's own open.
// So a photo is opened once, checked on the open descriptor, and ExifTool is handed that
// descriptor's name in /proc rather than the photo's: it then reads the very file that was
// checked, whatever lies at the photo's name by then. The photo is reached along the path the
// library resolved, through no link (a folder swapped for a link to another folder leads to that
// folder's photo of the same name), and its folder is kept open, so what is written beside the
// photo goes into that very folder. Any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/read_file.hpp"
#include "common/result.hpp"

namespace velmora::metadata {

// More pages than this and a TIFF-based file is not handed to ExifTool at all: it reads every
// page's directory, about a millisecond each, and a batch holds up to 40 files.
inline constexpr std::size_t max_photo_pages = 1000;

// More than this unpacked from a PNG's packed metadata and it is not handed to ExifTool either:
// far above any real profile or XMP packet, far below what a reader holding it whole (ExifTool
// keeps a few times its size) or a page shown it can bear.
inline constexpr std::uint64_t max_unpacked_metadata_bytes = 16 << 20;

// A library photo open for reading, checked to be a regular file of at most `max_photo_pages`
// pages whose packed metadata unpacks to at most `max_unpacked_metadata_bytes`. Keep it for as
// long as ExifTool works on it: its name is valid only while it is open.
class OpenPhoto {
public:
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }
    [[nodiscard]] RegularFile const& file() const { return m_file; }
    // "/proc/<this program>/fd/<n>": opens this very file in any process of this user, such as
    // ExifTool, whether it was started for this run or earlier.
    [[nodiscard]] std::string const& exiftool_name() const { return m_exiftool_name; }
    // The folder the photo was found in, and the photo's name there.
    [[nodiscard]] PathFolder const& folder() const { return m_folder; }
    [[nodiscard]] std::string const& name_in_folder() const { return m_name; }
    // "/proc/<this program>/fd/<n>/<name>": `name` in that very folder, for ExifTool.
    [[nodiscard]] std::string exiftool_name_in_folder(std::string const& name) const;
    // What ExifTool said about this photo, with each name it was handed for it (`exiftool_name`,
    // and the names in its folder listed in `beside`) replaced by the photo's file name: a text
    // people read names the photo, never a descriptor's name in /proc.
    [[nodiscard]] std::string named_as_photo(std::string text, std::vector<std::string> const& beside = {}) const;

private:
    friend Result<OpenPhoto> open_photo_file(std::filesystem::path const& path);
    OpenPhoto(std::filesystem::path path, PathFolder folder, RegularFile file);

    std::filesystem::path m_path;
    PathFolder m_folder;
    std::string m_name;
    RegularFile m_file;
    std::string m_exiftool_name;
};

// Opens the photo (no link followed on its path, FIFOs not waited on). Fails with the file's name
// and the reason: "IMG_1.jpg: It is a symbolic link, not a file", "IMG_1.jpg: A folder on its path
// is a symbolic link: card-a", "scan.tif: It has more than 1000 pages, too many to read",
// "bomb.png: Its metadata unpacks to more than 16 MiB, too much to read".
[[nodiscard]] Result<OpenPhoto> open_photo_file(std::filesystem::path const& path);

// Whether the path is such a photo now (see open_photo_file).
[[nodiscard]] Status check_photo_file(std::filesystem::path const& path);

// Fails as open_photo_file does for a photo of more than `max_photo_pages` pages ("scan.tif: It
// has more than 1000 pages, too many to read") or of more than `max_unpacked_metadata_bytes`
// unpacked ("bomb.png: Its metadata unpacks to more than 16 MiB, too much to read"), for a caller
// that would otherwise decode such a photo before it finds that ExifTool is not given it (an
// export, which copies the metadata after). A photo that cannot be opened passes: the read that
// follows says why.
[[nodiscard]] Status check_metadata_bounds(std::filesystem::path const& path);

} // namespace velmora::metadata
