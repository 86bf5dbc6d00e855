/*
 * Tests AssetTable's lookup, content typing and decompression, first against a small table built
 * here and then against the embedded one. FixtureTable Brotli-compresses each file into one shared
 * blob and records each file's offset and sizes in an AssetEntry. lookup maps a request path to an
 * entry and falls back to /index.html for routes it cannot match. The fixture is built once and
 * shared by the lookup tests.
 */
#include <algorithm>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "config/asset_table.hpp"

namespace velmora::config {
namespace {

// A small table built the way the generator builds the embedded one.
class FixtureTable {
public:
    // Sorts the files by path, then compresses each at quality 5 into a buffer sized by the
    // encoder's worst-case bound and appends the result to the blob. Each entry holds its offset,
    // its compressed size and its original size, and paths are attached in a second pass once
    // m_paths has stopped growing.
    FixtureTable(std::vector<std::pair<std::string, std::string>> files)
    {
        std::ranges::sort(files);
        for (auto const& [path, bytes] : files) {
            std::string compressed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
            // size starts as the buffer's length and the encoder sets it to the bytes actually
            // produced; only that many are appended.
            std::size_t size = compressed.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(compressed.data()));
            m_paths.push_back(path);
            m_entries.push_back({ {}, m_blob.size(), size, bytes.size() });
            m_blob.append(compressed.data(), size);
        }
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            m_entries[i].path = m_paths[i];
        // The table is built last, from entries and a blob that the fixture keeps for its whole
        // lifetime.
        m_table.emplace(m_entries, m_blob);
    }
    AssetTable const& table() const { return *m_table; }

private:
    std::vector<std::string> m_paths;
    std::vector<AssetEntry> m_entries;
    std::string m_blob;
    std::optional<AssetTable> m_table;
};

FixtureTable const& fixture()
{
    // A function-local static builds the table on first use and keeps it for all later tests.
    static FixtureTable const table({
        { "/index.html", "<!doctype html><title>start</title>" },
        { "/library.html", "<!doctype html><title>library</title>" },
        { "/docs/index.html", "<html>docs</html>" },
        { "/fonts/My Font.woff2", std::string("wOF2\0\0\0\0", 8) },
        { "/assets/icons/icons-sprite.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>" },
        { "/_app/version.json", "{\"version\":\"1\"}" },
        { "/_app/immutable/entry/start.js", "export const x = 1;" },
        { "/_app/immutable/assets/app.css", "body{}" },
        { "/favicon.ico", std::string("\0\0\1\0\1\0", 6) },
        { "/img/logo.png", std::string("\x89PNG\r\n\x1A\n....", 12) },
        { "/notes.txt", "\x89PNG-looking text? no, plain" },
    });
    return table;
}

TEST(AssetLookup, RoutesResolveToTheirFiles)
{
    struct Case {
        char const* request;
        char const* served;
    };
    // An extensionless path tries path.html and then path/index.html, a trailing slash is dropped,
    // and escapes are decoded before matching. Anything unmatched, including paths with .. or
    // undecodable escapes, is served /index.html.
    Case const cases[] = {
        { "/", "/index.html" },
        { "", "/index.html" },
        { "/index.html", "/index.html" },
        { "/library", "/library.html" },
        { "/library/", "/library.html" },
        { "/docs", "/docs/index.html" },
        { "/board/b42", "/index.html" },
        { "/stories/a/b/c", "/index.html" },
        { "/fonts/My%20Font.woff2", "/fonts/My Font.woff2" },
        { "/%5Fapp/version.json", "/_app/version.json" },
        { "/../../etc/passwd", "/index.html" },
        { "/%2e%2e/%2e%2e/etc/passwd", "/index.html" },
        { "/%zz", "/index.html" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto asset = fixture().table().lookup(c.request);
        ASSERT_TRUE(asset) << asset.error();
        EXPECT_EQ(asset->path, c.served);
    }
    // The root request and the explicit index request yield identical bytes, not just the same
    // path.
    EXPECT_EQ(fixture().table().lookup("/")->bytes, fixture().table().lookup("/index.html")->bytes);
}

TEST(AssetLookup, ContentTypeFromBytesThenExtension)
{
    struct Case {
        char const* request;
        char const* type;
    };
    // The .txt file's text begins with the same first bytes as the .png file, yet it is still
    // typed text/plain.
    Case const cases[] = {
        { "/index.html", "text/html" },
        { "/_app/immutable/entry/start.js", "text/javascript" },
        { "/_app/immutable/assets/app.css", "text/css" },
        { "/_app/version.json", "application/json" },
        { "/assets/icons/icons-sprite.svg", "image/svg+xml" },
        { "/favicon.ico", "image/vnd.microsoft.icon" },
        { "/fonts/My%20Font.woff2", "font/woff2" },
        { "/img/logo.png", "image/png" },
        { "/notes.txt", "text/plain" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(fixture().table().lookup(c.request)->content_type, c.type);
    }
}

TEST(AssetLookup, PercentDecodingReplacesInvalidUtf8AndKeepsBadEscapes)
{
    EXPECT_EQ(percent_decode("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode("/caf%C3%A9"), "/caf\xC3\xA9");
    // A decoded byte that is not valid UTF-8 is replaced, while a trailing % or one followed by a
    // single digit is kept as written.
    EXPECT_EQ(percent_decode("/bad%FF"), "/bad\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode("/50%"), "/50%");
    EXPECT_EQ(percent_decode("/%4"), "/%4");
}

TEST(EmbeddedAssets, EveryEntryDecompressesToItsRecordedSize)
{
    auto const& table = embedded_assets();
    // A zero entry count means the build embedded nothing, and the message says so instead of
    // letting the loop pass over an empty table.
    ASSERT_GT(embedded_asset_totals.entries, 0u) << "the web interface was not embedded";
    std::size_t compressed = 0;
    std::size_t decompressed = 0;
    // Each entry must decompress to its recorded size, and the sums of compressed and decompressed
    // sizes must equal the totals recorded with the table.
    for (auto const& entry : table.entries()) {
        auto bytes = table.decompress(entry);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(bytes->size(), entry.size) << entry.path;
        compressed += entry.compressed_size;
        decompressed += bytes->size();
    }
    EXPECT_EQ(table.entries().size(), embedded_asset_totals.entries);
    EXPECT_EQ(compressed, embedded_asset_totals.compressed_bytes);
    EXPECT_EQ(decompressed, embedded_asset_totals.bytes);
    // Each page shell and the version file must be found under its own path, not just reached
    // through the index fallback.
    for (auto const* shell : { "/index.html", "/library.html", "/in-work.html", "/selects.html", "/archive.html",
             "/connections.html", "/_app/version.json" }) {
        auto asset = table.lookup(shell);
        ASSERT_TRUE(asset) << shell;
        EXPECT_EQ(asset->path, shell);
    }
}

} // namespace
} // namespace velmora::config
