/*
 * Opens a library photo relative to its resolved folder, checks page count and unpacked metadata
 * on the open descriptor, and only then builds an OpenPhoto, which keeps the folder and file open
 * and names both by their /proc paths for ExifTool. open_photo_file is the only builder of
 * OpenPhoto; check_photo_file runs it and drops the result, while check_metadata_bounds runs just
 * the bounds check. named_as_photo maps those /proc names in ExifTool's text back to the photo's
 * file name.
 */
#include "metadata/photo_files.hpp"

#include <unistd.h>

#include "local_files/image_ids.hpp"
#include "metadata/messages.hpp"
#include "metadata/packed_metadata.hpp"
#include "metadata/tiff_pages.hpp"

namespace velmora::metadata {

namespace {

// With process id 412 and descriptor 7 this gives "/proc/412/fd/7".
std::string descriptor_name(int descriptor) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(descriptor); }

// Fails for a file ExifTool is not given: one of more pages, or more packed metadata, than it
// reads in reasonable time and memory.
Status within_exiftool_bounds(std::filesystem::path const& path, RegularFile const& file)
{
    auto const name = local_files::file_name(path);
    // Only a count above the cap fails: a file of exactly 1000 pages passes.
    if (count_tiff_pages(file.descriptor(), max_photo_pages) > max_photo_pages)
        return fail(name + ": " + messages::too_many_pages_prefix + std::to_string(max_photo_pages) + messages::too_many_pages_suffix);
    if (unpacked_metadata_bytes(file, max_unpacked_metadata_bytes) > max_unpacked_metadata_bytes)
        return fail(name + ": " + messages::too_much_packed_metadata);
    return {};
}

} // namespace

OpenPhoto::OpenPhoto(std::filesystem::path path, PathFolder folder, RegularFile file)
    : m_path(std::move(path))
    , m_folder(std::move(folder))
    , m_name(m_path.filename().native())
    , m_file(std::move(file))
    , m_exiftool_name(descriptor_name(m_file.descriptor()))
{
}

std::string OpenPhoto::exiftool_name_in_folder(std::string const& name) const
{
    return descriptor_name(m_folder.descriptor()) + "/" + name;
}

std::string OpenPhoto::named_as_photo(std::string text, std::vector<std::string> const& beside) const
{
    auto const shown = local_files::file_name(m_path);
    auto replace_all = [&](std::string const& name) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
            // "/proc/1/fd/7" is not the start of "/proc/1/fd/70".
            auto const end = at + name.size();
            if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                // Skips past the match without replacing it, so the search resumes after the
                // longer descriptor number.
                at = end;
                continue;
            }
            text.replace(at, name.size(), shown);
            // Resumes after the inserted name, so a file name that itself contains the searched
            // name is not replaced again or looped on.
            at += shown.size();
        }
    };
    // The names in the folder first: each begins with a descriptor's name of its own.
    for (auto const& name : beside)
        replace_all(name);
    replace_all(m_exiftool_name);
    return text;
}

Result<OpenPhoto> open_photo_file(std::filesystem::path const& path)
{
    auto refused = [&](std::string const& reason) { return fail(local_files::file_name(path) + ": " + reason); };
    auto folder = open_resolved_folder(path.parent_path());
    if (!folder)
        return refused(folder.error());
    // The file is opened through the folder descriptor just opened, so it is the same folder that
    // OpenPhoto keeps, whatever the path points at later.
    auto opened = open_regular_file_in(*folder, path.filename().native());
    if (!opened)
        return refused(opened.error());
    if (auto bounded = within_exiftool_bounds(path, *opened); !bounded)
        return fail(bounded.error());
    return OpenPhoto(path, std::move(*folder), std::move(*opened));
}

Status check_photo_file(std::filesystem::path const& path)
{
    auto opened = open_photo_file(path);
    if (!opened)
        return fail(opened.error());
    return {};
}

Status check_metadata_bounds(std::filesystem::path const& path)
{
    auto opened = open_resolved_regular_file(path);
    if (!opened)
        return {};
    return within_exiftool_bounds(path, *opened);
}

} // namespace velmora::metadata
