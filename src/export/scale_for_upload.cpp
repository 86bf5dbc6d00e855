#include "export/scale_for_upload.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <utility>
#include <unistd.h>
#include <variant>

#include "common/read_file.hpp"
#include "export/messages.hpp"
#include "local_files/image_ids.hpp"
#include "metadata/previews.hpp"

namespace velmora::exports {

Result<std::string> source_key(std::filesystem::path const& path)
{
    // Never through a link or into a FIFO or device: the photo may have been swapped since the scan.
    auto file = open_resolved_regular_file(path);
    if (!file)
        return fail("Could not open source for hashing: " + file.error());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return fail("Could not hash source: SHA-256 is unavailable");
    std::string buffer(65536, '\0');
    // At most the size the file had when it was opened, however it grows meanwhile.
    std::uint64_t offset = 0;
    while (offset < file->size()) {
        auto wanted = std::min<std::uint64_t>(buffer.size(), file->size() - offset);
        auto got = ::pread(file->descriptor(), buffer.data(), wanted, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(std::string("Could not hash source: ") + std::strerror(errno));
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

namespace {

// What an upload of `bytes` bytes holds while its reply is made and handed to the page: the
// Base64 text, the page's answer made of it, and `held_bytes`, the image bytes it holds as they
// are (an image encoded here, a DNG's preview) rather than reading them from the file.
std::uint64_t upload_memory(std::uint64_t bytes, std::uint64_t held_bytes)
{
    // Beside the texts: the rest of the reply, the read and hash buffers and what the upload's
    // thread and the allocator keep, about 5 MB in all, measured.
    constexpr std::uint64_t working_bytes = 8 * 1024 * 1024;
    return 2 * metadata::base64_length(bytes) + held_bytes + working_bytes;
}

// The upload's bytes as Base64: a file passing through is read straight into its text, never
// first whole into a buffer of its own; an encoded image is let go once its text is made.
Result<std::string> upload_data(RenderedImage rendered)
{
    if (!rendered.unchanged)
        return metadata::base64_encode(std::exchange(rendered.bytes, {}));
    auto data = metadata::read_file_as_base64(*rendered.unchanged);
    if (!data)
        return fail("Could not read image: " + data.error());
    return data;
}

// How many bytes Base64 `text` holds.
std::uint64_t decoded_length(std::string const& text)
{
    std::uint64_t padding = 0;
    for (auto at = text.rbegin(); at != text.rend() && *at == '=' && padding < 2; ++at)
        ++padding;
    return text.size() / 4 * 3 - padding;
}

} // namespace

Result<ScaledUpload> scale_for_upload(local_files::LocalFileStore& library, ExportTools const& tools, std::string const& image_id,
    std::optional<std::uint32_t> max_edge)
{
    auto source = export_source(library, tools, image_id);
    if (!source)
        return fail(source.error());
    // Rendered before the source is hashed: a file the renderer refuses (one far larger than its
    // picture, say) is never read to its end.
    auto rendered = render_image(*source, max_edge,
        { .orientation = Orientation::Upright, .purpose = Purpose::Upload, .budget = tools.decode_budget, .stop = tools.stop });
    release_render_memory();
    if (!rendered)
        return fail(rendered.error());
    // Taken before the source is hashed too, so an upload that can never fit is refused at once.
    std::uint64_t const bytes = rendered->unchanged ? rendered->unchanged->size() : rendered->bytes.size();
    auto const* preview = std::get_if<PreviewBytes>(&source->pixels);
    std::uint64_t const held_bytes = rendered->bytes.size() + (preview ? preview->bytes.size() : 0);
    auto share = tools.decode_budget->take(upload_memory(bytes, held_bytes), tools.stop);
    if (!share) {
        if (share.error() == local_files::DecodeRefusal::Stopped)
            return fail(messages::app_quitting);
        return fail(messages::too_large_to_upload + std::to_string(bytes) + " bytes");
    }
    auto key = source_key(source->primary);
    if (!key)
        return fail(key.error());
    auto filename = source->stem + "." + rendered->extension;
    auto const width = rendered->width;
    auto const height = rendered->height;
    auto data = upload_data(std::move(*rendered));
    if (!data)
        return fail(data.error());
    auto mime = local_files::mime_type_of(filename);
    if (mime == "application/octet-stream")
        mime = "image/jpeg";
    auto const size = decoded_length(*data);
    // Built member by member: the text moves in, where a list of members would be copied.
    OrderedJson reply = OrderedJson::object();
    reply["data"] = std::move(*data);
    reply["mimeType"] = mime;
    reply["filename"] = filename;
    reply["width"] = width;
    reply["height"] = height;
    reply["size"] = size;
    reply["sourceKey"] = *key;
    return ScaledUpload { std::move(reply), std::move(*share) };
}

Status check_platform_record(ExportRecord const& record)
{
    if (record.target != "platform" || !record.media_id)
        return fail("Platform exports require a remote media id");
    return {};
}

Status record_platform_export(ExportStateStore& store, local_files::LocalFileStore& library, std::filesystem::path const& state_file,
    std::string const& image_id, ExportRecord record)
{
    auto done = with_lock_or(store.writer_lock, export_state_poisoned, [&](auto&) -> Status {
        auto state = open_export_state(store, state_file);
        if (!state)
            return fail(state.error());
        auto primary = local_files::path_for_id(library, image_id);
        if (!primary)
            return fail(primary.error());
        append_export_record(*state, canonical_key(*primary), std::move(record));
        return save_export_state_making_room(state_file, *state);
    });
    if (!done)
        return fail(done.error());
    return *done;
}

} // namespace velmora::exports
