// A request path of the embedded interface, looked up in a small table built like the generated
// one (paths sorted, each file Brotli-compressed in one blob).
#include <brotli/encode.h>
#include <cstdlib>
#include <vector>

#include "config/asset_table.hpp"
#include "fuzz_support.hpp"

using namespace velmora;

namespace {

// Holds one compressed blob with every file's bytes laid end to end, the entries that locate each
// file in it, and the owned path strings the entries take their paths from.
struct Table {
    std::string blob;
    std::vector<config::AssetEntry> entries;
    std::vector<std::string> paths;
};

// Builds the table on first call and hands the same instance to every later call.
Table const& table()
{
    static Table const built = [] {
        Table made;
        std::pair<char const*, char const*> const files[] = {
            { "/_app/immutable/entry/app.js", "export const start = () => 1;\n" },
            { "/_app/version.json", "{\"version\":\"1\"}" },
            { "/favicon.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR" },
            { "/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>" },
            { "/index.html", "<!doctype html><html><body>app</body></html>" },
            { "/library.html", "<!doctype html><html><body>library</body></html>" },
            { "/settings/index.html", "<!doctype html><title>settings</title>" },
        };
        // Entries take their paths only at the end, once this vector has stopped growing.
        made.paths.reserve(std::size(files));
        for (auto const& [path, text] : files) {
            // The PNG signature holds embedded NUL bytes, so a length measured up to the first NUL
            // would cut it; 16 is the whole literal (8 signature bytes, 4 length bytes, "IHDR").
            std::string bytes(text, path == std::string_view("/favicon.png") ? 16 : std::char_traits<char>::length(text));
            // Sized to Brotli's worst case for this input, so compression cannot run out of room.
            std::string compressed(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
            // Goes in as the buffer's capacity and comes back as the number of bytes actually
            // written.
            std::size_t compressed_size = compressed.size();
            if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                    reinterpret_cast<std::uint8_t const*>(bytes.data()), &compressed_size, reinterpret_cast<std::uint8_t*>(compressed.data())))
                std::abort();
            made.paths.emplace_back(path);
            // The offset is the blob's size before this append: the first file starts at 0, the
            // second at the first file's compressed size, and so on; the original size follows the
            // compressed one.
            made.entries.push_back({ {}, made.blob.size(), compressed_size, bytes.size() });
            made.blob.append(compressed.data(), compressed_size);
        }
        for (std::size_t i = 0; i < made.entries.size(); ++i)
            made.entries[i].path = made.paths[i];
        return made;
    }();
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Built once per process from the static table, so each input only pays for the lookup.
    static config::AssetTable const assets(table().entries, table().blob);
    auto path = fuzzing::as_text(data, size);
    (void)config::percent_decode(path);
    // Every path is served: a file of the table or, for a client-side route, the start page.
    auto asset = assets.lookup(path);
    // Since unknown routes fall back to the start page, any input, even garbage, must yield an
    // asset with a content type.
    if (!asset || asset->content_type.empty())
        std::abort();
    return 0;
}
