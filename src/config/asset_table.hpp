#pragma once
// The web interface embedded in the program: every built file compressed with Brotli, looked up
// by request path. Lookups are pure functions of the table in memory; no request path ever opens
// a file. Read-only; any thread.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace velmora::config {

struct AssetEntry {
    std::string_view path; // absolute within the interface: "/index.html", "/_app/..."
    std::size_t offset;     // of the compressed bytes in the blob
    std::size_t compressed_size;
    std::size_t size;       // once decompressed
};

struct Asset {
    std::string path;
    std::string bytes;
    std::string content_type;
};

class AssetTable {
public:
    AssetTable(std::span<AssetEntry const> entries, std::string_view blob);

    // Resolves a request path as the web view asks for it: one trailing "/" dropped, percent-
    // decoding, then the file itself, "<path>.html", "<path>/index.html", and finally the start
    // page, so every client-side route gets the interface.
    [[nodiscard]] Result<Asset> lookup(std::string_view request_path) const;

    // The decompressed bytes of one entry.
    [[nodiscard]] Result<std::string> decompress(AssetEntry const& entry) const;

    [[nodiscard]] std::span<AssetEntry const> entries() const { return m_entries; }

private:
    [[nodiscard]] AssetEntry const* find(std::string_view path) const;

    std::span<AssetEntry const> m_entries; // sorted by path
    std::string_view m_blob;
};

// Decodes %XX escapes; an escape that is not two hex digits stays as written, and bytes that do
// not form UTF-8 become U+FFFD.
[[nodiscard]] std::string percent_decode(std::string_view text);

// The content type of a served file: from its first bytes unless it is SVG, else (or when the
// bytes look like text) from the path's extension, else "application/octet-stream".
[[nodiscard]] std::string content_type_for(std::string_view path, std::string_view bytes);

// The table generated from the web build at compile time (defined in the generated sources).
AssetTable const& embedded_assets();

struct AssetTotals {
    std::size_t entries;
    std::size_t compressed_bytes;
    std::size_t bytes;
};
// What the generator counted while building the table, to check the table against.
extern AssetTotals const embedded_asset_totals;

} // namespace velmora::config
