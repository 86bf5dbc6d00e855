/*
 * Drives the local-files import commands through a fake app and its fake platform. Each test sets
 * the paths the next dialogs return, calls commands by name with JSON arguments, and checks the
 * JSON replies, the stderr diagnostics and the saved sources file. Sources pile up across calls on
 * the one app, so checks find a source by its id or compare counts taken before and after. A
 * failed call comes back as an error text that is compared word for word.
 */
#include <gtest/gtest.h>

#include "library_fixture.hpp"
#include "support/fake_app.hpp"

namespace velmora::local_files {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fake app on top of the library fixture, whose add() writes a file under
// photos() with the given text as its content and returns its path.
class LibraryCommandsTest : public LibraryTest {
protected:
    testing::FakeApp app;
};

// True for a string of 36 characters whose character at index 14 is '4', the version digit of a
// version-4 UUID in its hyphenated text form.
bool is_uuid(Json const& value)
{
    return value.is_string() && value.get<std::string>().size() == 36 && value.get<std::string>()[14] == '4';
}

TEST_F(LibraryCommandsTest, PickingFilesMakesOneItemPerStemAndAFileSource)
{
    auto dng = add("IMG_1.DNG", "raw");
    auto jpg = add("IMG_1.JPG", "jpeg");
    add("IMG_2.jpeg", "j2");
    add("IMG_3.PNG", "p3");
    add("clip.mov");

    struct Case {
        char const* shows;
        std::vector<fs::path> chosen;
        std::size_t items;
        char const* source_name; // empty: no source is created
    };
    // The source name counts items, not files chosen: the DNG and JPG of one stem make one item
    // and so "1 file". A path that is unsupported or was never written yields no item, and with no
    // items no source is made.
    Case const cases[] = {
        { "a DNG and its JPG form one item", { jpg, dng }, 1, "1 file" },
        { "unrelated images are items of their own", { photos() / "IMG_2.jpeg", photos() / "IMG_3.PNG", jpg }, 3, "3 files" },
        { "only unsupported files: nothing", { photos() / "clip.mov", photos() / "missing.jpg" }, 0, "" },
        { "a cancelled dialog: nothing", {}, 0, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // Counted before the pick so that the no-item cases can show no source was added.
        auto sources_before = app.call("list_import_sources")->size();
        app.platform.answer_dialogs_with(c.chosen);
        ::testing::internal::CaptureStderr();
        auto picked = app.call("pick_import_files");
        // The count in the second line is of paths the dialog returned, so the first case logs 2
        // item(s) while the pick yields 1 item.
        auto diagnostics = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(picked) << picked.error();
        EXPECT_EQ(diagnostics, "[desktop import] opening file picker\n[desktop import] file picker returned "
                + std::to_string(c.chosen.size()) + " item(s)\n");
        ASSERT_EQ(picked->size(), c.items);
        auto sources = *app.call("list_import_sources");
        if (c.items == 0) {
            EXPECT_EQ(sources.size(), sources_before);
            continue;
        }
        // Sources from earlier cases are still listed, so this one is found through the sourceId
        // of the first picked item.
        auto source = std::ranges::find_if(sources, [&](Json const& s) { return s["id"] == (*picked)[0]["sourceId"]; });
        ASSERT_NE(source, sources.end());
        EXPECT_EQ((*source)["name"], c.source_name);
        EXPECT_EQ((*source)["kind"], "file");
        EXPECT_EQ((*source)["path"], nullptr);
        EXPECT_EQ((*source)["lastScanStatus"], "ok");
        EXPECT_TRUE((*source)["lastSyncedAt"].is_number_unsigned());
    }

    // Only the filter of the last file dialog is kept; every case opened one, so it is checked
    // once after the loop.
    auto filter = app.platform.last_file_filter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->name, "Images");
    EXPECT_EQ(filter->extensions, (std::vector<std::string> { "jpg", "jpeg", "png", "webp", "tif", "tiff", "heic", "dng" }));

    // The item's full shape, and the same id for a second pick of the same file.
    app.platform.answer_dialogs_with({ dng, jpg });
    auto first = app.call("pick_import_files");
    auto second = app.call("pick_import_files");
    ASSERT_TRUE(first && second);
    auto const& item = (*first)[0];
    EXPECT_TRUE(is_uuid(item["id"]));
    // size is the byte count of the primary file: the DNG was written with "raw", 3 bytes. The JPG
    // companion shows only as its upper-case extension.
    EXPECT_EQ(item, (Json { { "id", item["id"] }, { "sourceId", item["sourceId"] }, { "name", "IMG_1.DNG" },
                        { "mimeType", "image/x-adobe-dng" }, { "size", 3 }, { "status", "selected" }, { "error", nullptr },
                        { "pairedExtensions", { "JPG" } } }));
    EXPECT_EQ((*second)[0]["id"], item["id"]);
    // Each pick makes a new file source even for the same files, while the item id stays with the
    // path.
    EXPECT_NE((*second)[0]["sourceId"], item["sourceId"]);
}

TEST_F(LibraryCommandsTest, PickingFoldersReadsTheRecursionFlag)
{
    fs::create_directories(photos() / "Trip");
    struct Case {
        char const* shows;
        Json args;
        bool recursive;
    };
    // Only an explicit true turns recursion on; a missing or null input, an empty input object and
    // a null recursive all read as false.
    Case const cases[] = {
        { "input absent", Json::object(), false },
        { "input null", Json { { "input", nullptr } }, false },
        { "input empty", Json { { "input", Json::object() } }, false },
        { "recursive null", Json { { "input", { { "recursive", nullptr } } } }, false },
        { "recursive true", Json { { "input", { { "recursive", true } } } }, true },
    };
    // One answer serves all five picks below.
    app.platform.answer_dialogs_with({ photos() / "Trip" });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        ::testing::internal::CaptureStderr();
        auto picked = app.call("pick_import_folders", c.args);
        auto diagnostics = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(picked) << picked.error();
        EXPECT_EQ(diagnostics, std::string("[desktop import] opening folder picker recursive=") + (c.recursive ? "true" : "false")
                + "\n[desktop import] folder picker returned 1 item(s)\n");
        ASSERT_EQ((*picked)["sources"].size(), 1u);
        EXPECT_EQ((*picked)["items"], Json::array());
        auto const& source = (*picked)["sources"][0];
        EXPECT_EQ(source["recursive"], c.recursive);
        EXPECT_EQ(source["kind"], "folder");
        EXPECT_EQ(source["path"], (photos() / "Trip").string());
        EXPECT_EQ(source.size(), 9u);
    }

    app.platform.answer_dialogs_with({});
    auto cancelled = app.call("pick_import_folders");
    ASSERT_TRUE(cancelled);
    // A cancelled folder dialog gives both lists empty rather than an error.
    EXPECT_EQ(*cancelled, (Json { { "sources", Json::array() }, { "items", Json::array() } }));
}

TEST_F(LibraryCommandsTest, ArgumentAndLookupErrors)
{
    struct Case {
        char const* command;
        Json args;
        std::string error;
    };
    // Malformed arguments are reported with the argument key and the command named, then the parse
    // error. A well-formed id that names no source gives the shorter lookup error, for both resync
    // and forget.
    Case const cases[] = {
        { "pick_import_folders", Json { { "input", "yes" } },
            "invalid args `input` for command `pick_import_folders`: invalid type: string \"yes\", expected struct PickImportFoldersInput" },
        { "pick_import_folders", Json { { "input", { { "recursive", "yes" } } } },
            "invalid args `input` for command `pick_import_folders`: invalid type: string \"yes\", expected a boolean" },
        { "resync_import_source", Json::object(),
            "invalid args `sourceId` for command `resync_import_source`: command resync_import_source missing required key sourceId" },
        { "forget_import_source", Json { { "sourceId", 7 } },
            "invalid args `sourceId` for command `forget_import_source`: invalid type: integer `7`, expected a string" },
        { "resync_import_source", Json { { "sourceId", "nope" } }, "Unknown import source" },
        { "forget_import_source", Json { { "sourceId", "nope" } }, "Unknown import source" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = app.call(c.command, c.args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), c.error);
    }
}

TEST_F(LibraryCommandsTest, RescanForgetAndClearReplyShapes)
{
    auto nothing = app.call("resync_all_import_sources");
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(*nothing, (Json { { "sources", Json::array() }, { "items", Json::array() } }));
    EXPECT_EQ(testing::read_text(sources_file()), "[]") << "the file is written even with no folders";

    // One JPG of 5 bytes and its xmp sidecar: the scan counts one item, with the sidecar listed as
    // XMP among its paired extensions.
    add("Trip/IMG_1.JPG", "12345");
    add("Trip/IMG_1.xmp");
    app.platform.answer_dialogs_with({ photos() / "Trip" });
    auto picked = app.call("pick_import_folders");
    ASSERT_TRUE(picked);
    auto source_id = (*picked)["sources"][0]["id"];

    auto scanned = app.call("resync_import_source", Json { { "sourceId", source_id } });
    ASSERT_TRUE(scanned) << scanned.error();
    EXPECT_EQ((*scanned)["sources"][0]["itemCount"], 1);
    EXPECT_EQ((*scanned)["sources"][0]["lastScanStatus"], "ok");
    EXPECT_EQ((*scanned)["items"][0]["pairedExtensions"], Json { "XMP" });
    EXPECT_EQ((*scanned)["items"][0]["size"], 5);

    auto all = app.call("resync_all_import_sources");
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)["items"].size(), 1u);
    EXPECT_NE((*all)["items"][0]["id"], (*scanned)["items"][0]["id"]) << "a rescan gives new ids";

    EXPECT_EQ(*app.call("clear_import_session"), (Json { { "ok", true } }));
    // Clearing the session keeps the source but marks its last scan as cleared; only forget
    // removes it and rewrites the sources file as an empty array.
    EXPECT_EQ((*app.call("list_import_sources"))[0]["lastScanStatus"], "cleared");
    EXPECT_EQ(*app.call("forget_import_source", Json { { "sourceId", source_id } }), (Json { { "ok", true } }));
    EXPECT_EQ(*app.call("list_import_sources"), Json::array());
    EXPECT_EQ(testing::read_text(sources_file()), "[]");
}

} // namespace
} // namespace velmora::local_files
