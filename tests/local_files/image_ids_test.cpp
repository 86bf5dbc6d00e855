/*
 * Tests the path-to-id store and the name classification used by scans. Ids are version-4 UUID
 * texts handed out per primary path. Companions registered to an id are split into write paths and
 * sidecars, and an id lasts while at least one source holds it. Lookups match only the exact id
 * text, a poisoned store lock surfaces as an error text, and the one-call name classifier must
 * agree with the single-question helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "local_files/image_ids.hpp"
#include "local_files/pair_files.hpp"

namespace velmora::local_files {
namespace {

TEST(ImageIds, SamePathSameIdUntilNoSourceHoldsIt)
{
    LocalFileStore store;
    auto first = register_primary_path(store, "/photos/a/IMG_1.DNG");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ((*first)[14], '4') << "version-4 UUID";
    EXPECT_EQ(*register_primary_path(store, "/photos/a/IMG_1.DNG"), *first);

    ASSERT_TRUE(register_paired(store, *first, { "/photos/a/IMG_1.JPG", "/photos/a/IMG_1.xmp" }));
    EXPECT_EQ(*register_primary_path(store, "/photos/a/IMG_1.JPG"), *first) << "a companion's path names its item";
    // Write paths list the primary and then the JPG companion; the xmp goes only to the sidecars.
    EXPECT_EQ(*write_paths_for_id(store, *first), (std::vector<std::filesystem::path> { "/photos/a/IMG_1.DNG", "/photos/a/IMG_1.JPG" }));
    EXPECT_EQ(*sidecar_paths_for_id(store, *first), (std::vector<std::filesystem::path> { "/photos/a/IMG_1.xmp" }));

    // Held by two sources (nested folders): clearing one keeps the id.
    ASSERT_TRUE(add_item_to_source(store, "outer", *first));
    ASSERT_TRUE(add_item_to_source(store, "inner", *first));
    ASSERT_TRUE(clear_source_items(store, "inner"));
    EXPECT_EQ(*path_for_id(store, *first), "/photos/a/IMG_1.DNG");

    // Once no source holds the id, path lookup fails, while sidecar lookup answers with an empty
    // list.
    ASSERT_TRUE(clear_source_items(store, "outer"));
    EXPECT_EQ(path_for_id(store, *first).error(), "Unknown image id");
    EXPECT_TRUE(sidecar_paths_for_id(store, *first)->empty());
    auto again = register_primary_path(store, "/photos/a/IMG_1.JPG");
    EXPECT_NE(*again, *first) << "companion entries were dropped with the item";
}

TEST(ImageIds, OnlyTheExactTextNamesAnItem)
{
    LocalFileStore store;
    std::vector<std::string> ids;
    // The store holds 2000 paths while the near-miss ids are tried.
    for (int i = 0; i < 2000; ++i) {
        auto id = register_primary_path(store, "/photos/many/IMG_" + std::to_string(i) + ".JPG");
        ASSERT_TRUE(id);
        ids.push_back(*id);
    }
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(*path_for_id(store, ids[i]), "/photos/many/IMG_" + std::to_string(i) + ".JPG");

    auto const id = ids.front();
    ASSERT_TRUE(register_paired(store, id, { "/photos/many/IMG_0.xmp" }));
    auto upper = id;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    auto last_changed = id;
    last_changed.back() = last_changed.back() == '0' ? '1' : '0';
    // The near misses are empty, one character short, one character long, with a trailing NUL,
    // upper-cased, and with the last character changed; none finds a path or companions.
    for (std::string const& near : { std::string(), id.substr(0, 35), id + "0", id + '\0', upper, last_changed }) {
        SCOPED_TRACE(near);
        EXPECT_EQ(path_for_id(store, near).error(), "Unknown image id");
        EXPECT_TRUE(companions_for_id(store, near)->empty());
        // Writes with ids of the wrong length are refused; the two 36-character near misses are
        // only looked up.
        if (near.size() != 36) {
            EXPECT_EQ(register_paired(store, near, { "/photos/many/IMG_1.xmp" }).error(), "Unknown image id");
            EXPECT_EQ(add_item_to_source(store, "folder", near).error(), "Unknown image id");
        }
    }
    EXPECT_EQ(*sidecar_paths_for_id(store, id), (std::vector<std::filesystem::path> { "/photos/many/IMG_0.xmp" }));
    EXPECT_TRUE(companions_for_id(store, ids[1])->empty()) << "a rejected id attached nothing";
}

TEST(ImageIds, PoisonedLockReportsTheMembersText)
{
    LocalFileStore store;
    // A throw inside with_lock leaves the lock poisoned, and later lookups report that as an error
    // text instead of data.
    EXPECT_THROW((void)store.paths_by_id.with_lock([](auto&) -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(path_for_id(store, "id").error(), "Failed to lock local file path store");
}

TEST(SupportedImages, ByLowerCasedExtensionExceptAppleDoubleFiles)
{
    struct Case {
        char const* name;
        bool supported;
        char const* mime;
    };
    // Extensions match case-insensitively. Names starting with ._ and a name with a 0xFF byte are
    // refused, though their mime type is still image/jpeg; non-images get
    // application/octet-stream.
    Case const cases[] = {
        { "IMG_1.JPG", true, "image/jpeg" },
        { "IMG_1.Jpeg", true, "image/jpeg" },
        { "x.DNG", true, "image/x-adobe-dng" },
        { "scan.tiff", true, "image/tiff" },
        { "phone.heic", true, "image/heic" },
        { "._IMG_1.JPG", false, "image/jpeg" },
        { "IMG_1.xmp", false, "application/octet-stream" },
        { "README", false, "application/octet-stream" },
        { "clip.mov", false, "application/octet-stream" },
        { "bad\xFF.jpg", false, "image/jpeg" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_supported_image(c.name), c.supported);
        EXPECT_EQ(mime_type_of(c.name), c.mime);
    }
    // A scan sorts each name once; what it learns must agree with the questions asked one by one.
    for (std::string_view name : { "IMG_1.JPG", "IMG_1.Jpeg", "x.dNg", "scan.TIF", "p.webp", "._IMG_1.JPG", "IMG_1.XmP",
             "._IMG_1.xmp", "README", ".jpg", "clip.mov", "bad\xFF.jpg", "bad\xFF.xmp" }) {
        SCOPED_TRACE(name);
        auto const kind = classify_library_name(name);
        EXPECT_EQ(kind.mime_type, supported_image_type(name));
        // A name counts as a sidecar only when it is not a supported image, and the upper-case
        // extension is filled in only for images and sidecars.
        EXPECT_EQ(kind.sidecar, kind.mime_type.empty() && is_sidecar_name(name));
        if (!kind.mime_type.empty() || kind.sidecar)
            EXPECT_EQ(kind.upper_extension, upper_extension(name));
        else
            EXPECT_TRUE(kind.upper_extension.empty());
    }
    // file_name falls back to Untitled when the path has no file name or its name holds a 0xFF
    // byte.
    EXPECT_EQ(file_name("/"), "Untitled");
    EXPECT_EQ(file_name("/a/b\xFF.jpg"), "Untitled");
    EXPECT_EQ(file_name("/a/IMG_1.JPG"), "IMG_1.JPG");
}

} // namespace
} // namespace velmora::local_files
