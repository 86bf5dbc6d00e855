#include "metadata/photo_files.hpp"

#include <unistd.h>

#include "local_files/image_ids.hpp"
#include "metadata/messages.hpp"
#include "metadata/tiff_pages.hpp"

namespace velmora::metadata {

OpenPhoto::OpenPhoto(std::filesystem::path path, RegularFile file)
    : m_path(std::move(path))
    , m_file(std::move(file))
    , m_exiftool_name("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(m_file.descriptor()))
{
}

Result<OpenPhoto> open_photo_file(std::filesystem::path const& path)
{
    auto opened = open_regular_file(path);
    if (!opened)
        return fail(local_files::file_name(path) + ": " + opened.error());
    if (count_tiff_pages(opened->descriptor(), max_photo_pages) > max_photo_pages)
        return fail(local_files::file_name(path) + ": " + messages::too_many_pages_prefix + std::to_string(max_photo_pages) + messages::too_many_pages_suffix);
    return OpenPhoto(path, std::move(*opened));
}

Status check_photo_file(std::filesystem::path const& path)
{
    auto opened = open_photo_file(path);
    if (!opened)
        return fail(opened.error());
    return {};
}

} // namespace velmora::metadata
