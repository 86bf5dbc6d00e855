#include "metadata/previews.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <openssl/evp.h>
#include <system_error>

#include "local_files/image_ids.hpp"
#include "metadata/messages.hpp"

namespace velmora::metadata {
namespace {

std::string too_large(char const* prefix, std::uint64_t length)
{
    return prefix + std::to_string(length) + " bytes, max " + std::to_string(messages::max_blob_bytes) + " bytes)";
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Result<std::string> read_whole_file(std::filesystem::path const& path, std::uint64_t expected_size)
{
    // "e": close-on-exec, so an ExifTool run started meanwhile on another thread never inherits it.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return fail(messages::image_data_unreadable_prefix + std::generic_category().message(errno));
    std::string bytes;
    bytes.reserve(expected_size);
    std::array<char, 64 * 1024> chunk;
    while (true) {
        auto got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        bytes.append(chunk.data(), got);
        if (got < chunk.size())
            break;
        // The file grew after its length was checked: the limit still holds.
        if (bytes.size() > messages::max_blob_bytes)
            return fail(too_large(messages::source_too_large_prefix, bytes.size()));
    }
    if (std::ferror(file.get()))
        return fail(messages::image_data_unreadable_prefix + std::generic_category().message(EIO));
    return bytes;
}

} // namespace

Result<DngPreview> extract_dng_preview(ExifTool& exiftool, std::filesystem::path const& dng, std::size_t keep_bytes)
{
    for (char const* option : { "-PreviewImage", "-JpgFromRaw", "-ThumbnailImage" }) {
        auto output = exiftool.run({ "-b", option, dng.native() }, keep_bytes);
        if (!output)
            return std::unexpected(output.error());
        if (output->succeeded && output->standard_output_length > 0)
            return DngPreview { std::move(output->standard_output), output->standard_output_length };
    }
    return fail(messages::no_embedded_preview);
}

std::string base64_encode(std::string_view bytes)
{
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    // EVP_EncodeBlock takes an int length; the callers' limit keeps inputs far below it.
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return encoded;
}

Result<BlobData> read_image_blob(std::filesystem::path const& path, ExifToolLocator const& locate_exiftool)
{
    auto const extension = local_files::extension(path);
    auto const mime_type = local_files::mime_type_of(path);
    if (extension.empty() || mime_type == "application/octet-stream")
        return fail(messages::unsupported_image_type);

    std::error_code error;
    auto const length = std::filesystem::file_size(path, error);
    if (error)
        return fail(messages::image_metadata_unreadable_prefix + error.message());

    if (extension == "dng") {
        auto exiftool = locate_exiftool();
        if (!exiftool)
            return std::unexpected(exiftool.error());
        auto preview = extract_dng_preview(**exiftool, path, messages::max_blob_bytes);
        if (!preview)
            return std::unexpected(preview.error());
        if (preview->length > messages::max_blob_bytes)
            return fail(too_large(messages::preview_too_large_prefix, preview->length));
        return BlobData { base64_encode(preview->bytes), "image/jpeg" };
    }

    if (length > messages::max_blob_bytes)
        return fail(too_large(messages::source_too_large_prefix, length));
    auto bytes = read_whole_file(path, length);
    if (!bytes)
        return std::unexpected(bytes.error());
    return BlobData { base64_encode(*bytes), mime_type };
}

} // namespace velmora::metadata
