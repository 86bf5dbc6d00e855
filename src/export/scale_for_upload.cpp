#include "export/scale_for_upload.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>

#include "common/read_file.hpp"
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

Result<OrderedJson> scale_for_upload(local_files::LocalFileStore& library, ExportTools const& tools, std::string const& image_id,
    std::optional<std::uint32_t> max_edge)
{
    auto source = export_source(library, tools, image_id);
    if (!source)
        return fail(source.error());
    // Rendered before the source is hashed: a file the renderer refuses (one far larger than its
    // picture, say) is never read to its end.
    auto rendered = render_image(*source, max_edge,
        { .orientation = Orientation::Upright, .budget = tools.decode_budget, .stop = tools.stop });
    release_render_memory();
    if (!rendered)
        return fail(rendered.error());
    auto key = source_key(source->primary);
    if (!key)
        return fail(key.error());
    auto bytes = rendered_bytes(*rendered);
    if (!bytes)
        return fail(bytes.error());
    auto filename = source->stem + "." + rendered->extension;
    auto mime = local_files::mime_type_of(filename);
    if (mime == "application/octet-stream")
        mime = "image/jpeg";
    return OrderedJson {
        { "data", metadata::base64_encode(*bytes) },
        { "mimeType", mime },
        { "filename", filename },
        { "width", rendered->width },
        { "height", rendered->height },
        { "size", bytes->size() },
        { "sourceKey", *key },
    };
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
        return save_export_state(state_file, *state);
    });
    if (!done)
        return fail(done.error());
    return *done;
}

} // namespace velmora::exports
