/*
 * Serves the embedded web interface from a table of Brotli-compressed entries sorted by path.
 * lookup normalises a request path (one trailing "/", percent-decoding, a leading "/") and tries
 * up to four candidate names through the binary search in find. It then decompresses the match and
 * takes its content type from its bytes or its extension. The entries and the blob are only viewed
 * through a span and a string_view, never copied.
 */
#include "config/asset_table.hpp"

#include <algorithm>
#include <brotli/decode.h>

#include "common/text.hpp"
#include "config/mime_types.hpp"

namespace velmora::config {
namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view extension_of(std::string_view path)
{
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    // Only the last path segment counts: "/fonts.d/x" has no extension, and "/app.min.js" gives
    // "js".
    return dot == std::string_view::npos ? std::string_view {} : name.substr(dot + 1);
}

} // namespace

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow "%", so "%41" at the very end still decodes, while a lone
        // "%4" at the end stays as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return to_valid_utf8(bytes);
}

std::string content_type_for(std::string_view path, std::string_view bytes)
{
    auto extension = extension_of(path);
    // SVG goes straight to the extension table without sniffing; other files fall back to that
    // table only when their bytes match no signature.
    bool svg = extension == "svg" || extension == "SVG";
    if (!svg) {
        if (auto sniffed = sniff_mime_type(bytes))
            return std::string(*sniffed);
    }
    if (auto by_extension = mime_type_for_extension(extension))
        return std::string(*by_extension);
    return "application/octet-stream";
}

AssetTable::AssetTable(std::span<AssetEntry const> entries, std::string_view blob)
    : m_entries(entries)
    , m_blob(blob)
{
}

AssetEntry const* AssetTable::find(std::string_view path) const
{
    // lower_bound projected on path depends on m_entries being sorted by path; the equality check
    // rejects the next larger entry it may land on.
    auto it = std::ranges::lower_bound(m_entries, path, {}, &AssetEntry::path);
    return it != m_entries.end() && it->path == path ? &*it : nullptr;
}

Result<std::string> AssetTable::decompress(AssetEntry const& entry) const
{
    // The offset is checked first, then the size against what remains, so offset + compressed_size
    // is never computed and cannot overflow.
    if (entry.offset > m_blob.size() || entry.compressed_size > m_blob.size() - entry.offset)
        return fail("Asset " + std::string(entry.path) + " lies outside the table");
    std::string bytes(entry.size, '\0');
    std::size_t decoded_size = bytes.size();
    auto status = BrotliDecoderDecompress(entry.compressed_size,
        reinterpret_cast<std::uint8_t const*>(m_blob.data() + entry.offset), &decoded_size,
        reinterpret_cast<std::uint8_t*>(bytes.data()));
    // Output that does not come to exactly entry.size bytes is refused.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.size)
        return fail("Asset " + std::string(entry.path) + " could not be decompressed");
    return bytes;
}

Result<Asset> AssetTable::lookup(std::string_view request_path) const
{
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    AssetEntry const* entry = nullptr;
    // For "gallery" the candidates are "/gallery", "/gallery.html", "/gallery/index.html", then
    // "/index.html", so a lookup fails only when the start page itself is absent.
    for (auto const& candidate : { "/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html") }) {
        entry = find(candidate);
        if (entry != nullptr)
            break;
    }
    if (entry == nullptr)
        return fail("Asset not found: " + path);
    auto bytes = decompress(*entry);
    if (!bytes)
        return fail(bytes.error());
    auto type = content_type_for(entry->path, *bytes);
    return Asset { std::string(entry->path), std::move(*bytes), std::move(type) };
}

} // namespace velmora::config
