#include "export/copy_metadata.hpp"

#include <stdlib.h>
#include <system_error>

#include "local_files/image_ids.hpp"

namespace velmora::exports {
namespace {

// A private folder holding one plain-named link to the source, removed with the object.
class PlainNamedLink {
public:
    static Result<PlainNamedLink> to(std::filesystem::path const& source)
    {
        std::error_code error;
        auto temporary = std::filesystem::temp_directory_path(error);
        if (error)
            return fail("no temporary folder: " + error.message());
        auto target = std::filesystem::absolute(source, error);
        if (error)
            return fail(error.message());
        auto pattern = (temporary / "velmora-copy-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return fail("cannot make a temporary folder");
        PlainNamedLink link(pattern);
        auto ext = local_files::extension(source);
        auto path = link.m_folder / ("source" + (ext.empty() ? std::string() : "." + ext));
        std::filesystem::create_symlink(target, path, error);
        if (error)
            return fail(error.message());
        link.m_path = path;
        return link;
    }
    PlainNamedLink(PlainNamedLink&& other) noexcept
        : m_folder(std::exchange(other.m_folder, {}))
        , m_path(std::move(other.m_path))
    {
    }
    ~PlainNamedLink()
    {
        if (m_folder.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::filesystem::path const& path() const { return m_path; }

private:
    explicit PlainNamedLink(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
};

// An argument that names a file is never taken for an option.
std::string file_argument(std::filesystem::path const& path)
{
    return path.native().starts_with('-') ? "./" + path.native() : path.native();
}

} // namespace

Status copy_metadata_tags(metadata::ExifTool& exiftool, std::filesystem::path const& source, std::filesystem::path const& written,
    std::optional<std::chrono::milliseconds> limit)
{
    std::optional<PlainNamedLink> link;
    auto source_argument = file_argument(source);
    if (source.native().find('%') != std::string::npos) {
        auto made = PlainNamedLink::to(source);
        if (!made)
            return fail("Failed to run ExifTool: " + made.error());
        link.emplace(std::move(*made));
        source_argument = link->path().native();
    }
    // -all:all does not carry IPTC's character set: without it ExifTool writes IPTC text as Latin
    // and turns every other character into "?" (and -q hides the warning). "@" is the written
    // file itself: a resized export keeps the source's EXIF pixel size otherwise.
    std::vector<std::string> const arguments { "-TagsFromFile", source_argument, "-all:all", "-IPTC:CodedCharacterSet=UTF8",
        "-TagsFromFile", "@", "-ExifIFD:ExifImageWidth<File:ImageWidth", "-ExifIFD:ExifImageHeight<File:ImageHeight",
        "-overwrite_original", "-q", file_argument(written) };
    auto output = limit ? exiftool.run_within(arguments, *limit) : exiftool.run(arguments);
    if (!output)
        return fail(output.error());
    if (!output->succeeded)
        return fail(metadata::failure_text(*output));
    return {};
}

} // namespace velmora::exports
