#include "metadata/photo_files.hpp"

#include "common/read_file.hpp"
#include "local_files/image_ids.hpp"

namespace velmora::metadata {

Status check_photo_file(std::filesystem::path const& path)
{
    auto opened = open_regular_file(path);
    if (!opened)
        return fail(local_files::file_name(path) + ": " + opened.error());
    return {};
}

} // namespace velmora::metadata
