/*
 * Exercises how remembered import sources are kept: writing chosen folders to the JSON sources
 * file, reading them back in a later LocalFileStore, refusing folders that cannot be stored, and
 * recovering when the file cannot be used. Each test gets its own data directory from LibraryTest,
 * so sources_file() is absent when a test begins. Every save in this file goes through remember(),
 * which runs remember_selected_folders inside with_import_lock.
 * expect_set_aside_and_started_afresh holds the shared checks for each case where the file on disk
 * must be moved aside and the list started empty.
 */
#include <gtest/gtest.h>

#include <functional>

#include "library_fixture.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/import_sources.hpp"
#include "local_files/pick_files.hpp"
#include "local_files/scan_folder.hpp"
#include "support/descriptor_limit.hpp"
#include "support/hostile_state_files.hpp"

namespace velmora::local_files {
namespace {

namespace fs = std::filesystem;

class ImportSourcesTest : public LibraryTest {
protected:
    // Passes the result of remember_selected_folders through unchanged, so every test saves
    // folders the same way, under the import lock.
    Result<ImportSourceScanResult> remember(LocalFileStore& store, std::vector<fs::path> const& folders, bool recursive)
    {
        return with_import_lock(store, [&] { return remember_selected_folders(store, folders, recursive); });
    }

    // What lies at the file's path cannot be sources: it is kept aside untouched, the user is
    // told where, the list starts empty, and the commands that needed the sources work again.
    void expect_set_aside_and_started_afresh(std::string const& logged, std::function<void(fs::path const&)> const& check_kept)
    {
        // A fresh store holds nothing in memory, so the call below has to load the list from disk.
        LocalFileStore store;
        std::vector<std::string> notices;
        // Collects every notice, so the test can check that exactly one is shown, even after the
        // later save and clear.
        store.report_notice = [&](std::string const& text) { notices.push_back(text); };
        ::testing::internal::CaptureStderr();
        auto listed = list_import_sources(store);
        auto log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_NE(log.find(logged), std::string::npos) << log;
        EXPECT_TRUE(listed->empty());
        // symlink_status counts a link left at the path as present, so the path must really be
        // empty after the set-aside.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sources_file())));
        std::vector<fs::path> aside;
        // Finds the kept copy by its prefix in the data folder. Exactly one must exist, which is
        // why the end of this helper removes it before the next case in a loop.
        for (auto const& found : fs::directory_iterator(sources_file().parent_path())) {
            if (found.path().filename().string().starts_with("import-sources-unreadable-"))
                aside.push_back(found.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].extension(), ".json");
        check_kept(aside[0]);
        // The notice names the full path of the one kept copy found above.
        EXPECT_EQ(notices, std::vector<std::string> { "Your remembered folders could not be read, so the list starts empty. The old file was kept as "
                               + aside[0].string() + "." });
        // A save must now succeed and write a new file at the usual path, showing that the bad
        // file no longer blocks commands.
        auto remembered = remember(store, { photos() }, false);
        ASSERT_TRUE(remembered) << remembered.error();
        EXPECT_TRUE(fs::exists(sources_file()));
        EXPECT_TRUE(clear_import_session(store));
        // Neither the save nor the clear adds a notice; the set-aside is reported once.
        EXPECT_EQ(notices.size(), 1u);
        // The kept copy must also be untouched by the save and the clear.
        check_kept(aside[0]);
        // Leaves the folder as the next case expects it: no kept copy and no sources file.
        fs::remove_all(aside[0]);
        fs::remove(sources_file());
    }
};

// Checks the in-memory JSON form of one record, then the text on disk, then that a second
// LocalFileStore reads the same folders back.
TEST_F(ImportSourcesTest, RememberedFoldersAreWrittenInTheFileFormat)
{
    fs::create_directories(photos() / "Trip");
    fs::create_directories(photos() / "Home");
    LocalFileStore store;
    auto listed = list_import_sources(store);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_FALSE(fs::exists(sources_file())) << "nothing is written before the first save";

    // Three inputs: Trip, Home with a trailing dot, and Trip again. The result keeps one entry per
    // input (3), with the repeat sharing the first one's id, while the file ends up with two
    // entries.
    auto remembered = remember(store, { photos() / "Trip", photos() / "Home" / ".", photos() / "Trip" }, false);
    ASSERT_TRUE(remembered) << remembered.error();
    ASSERT_EQ(remembered->sources.size(), 3u);
    EXPECT_EQ(remembered->sources[0].id, remembered->sources[2].id) << "the same folder twice in one pick has one id";
    // The trailing dot is dropped: the name is the last real component and the root is the path
    // without it.
    EXPECT_EQ(remembered->sources[1].name, "Home");
    EXPECT_EQ(*remembered->sources[1].root, photos() / "Home");
    // Remembering does not scan, so there are no items yet.
    EXPECT_TRUE(remembered->items.empty());

    auto const& trip = remembered->sources[0];
    // This per-record form has kind and path keys; the file on disk uses rootPath instead, as the
    // key order check below relies on.
    EXPECT_EQ(import_source_to_json(trip),
        (OrderedJson { { "id", trip.id }, { "name", "Trip" }, { "kind", "folder" }, { "path", (photos() / "Trip").string() },
            { "itemCount", 0 }, { "recursive", false }, { "lastSyncedAt", nullptr }, { "lastScanStatus", "pending" },
            { "warning", nullptr } }));

    // Two entries, pretty-printed with two spaces, keys in file order.
    auto text = testing::read_text(sources_file());
    // An opening bracket, then a newline and a two-space indent before the first object and four
    // before its first key.
    auto first_entry = "[\n  {\n    \"id\": \"";
    EXPECT_TRUE(text.starts_with(first_entry)) << text;
    // find returns each key's first occurrence, which lies in the first entry, so this checks the
    // key order inside that entry.
    auto keys_in_order = text.find("\"id\"") < text.find("\"name\"") && text.find("\"name\"") < text.find("\"rootPath\"")
        && text.find("\"rootPath\"") < text.find("\"recursive\"") && text.find("\"recursive\"") < text.find("\"itemCount\"")
        && text.find("\"itemCount\"") < text.find("\"lastSyncedAt\": null") && text.find("\"lastSyncedAt\"") < text.find("\"lastScanStatus\": \"pending\"");
    EXPECT_TRUE(keys_in_order) << text;
    // A null warning is left out of the file altogether rather than written as null.
    EXPECT_EQ(text.find("warning"), std::string::npos);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed);
    // Two entries, although three folders were passed above.
    EXPECT_EQ(parsed->size(), 2u);

    // Picking a remembered folder again keeps its id and counts; only recursion and name follow.
    auto again = remember(store, { photos() / "Trip" }, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sources[0].id, trip.id);
    EXPECT_TRUE(again->sources[0].recursive);

    // A new run reads the same folders back.
    LocalFileStore restarted;
    auto reloaded = list_import_sources(restarted);
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(reloaded->size(), 2u);
    auto trip_again = std::ranges::find(*reloaded, trip.id, &ImportSourceRecord::id);
    ASSERT_NE(trip_again, reloaded->end());
    EXPECT_TRUE(trip_again->recursive);
    EXPECT_EQ(*trip_again->root, photos() / "Trip");
    // No scan has run, so the sync time is still unset after the reload.
    EXPECT_FALSE(trip_again->last_synced_at);

    // A folder name too long to be stored inside the string object itself.
    fs::create_directories(photos() / "Summer holidays in the mountains");
    // Saved through the restarted store, which must carry its loaded entries into the new file.
    auto long_name = remember(restarted, { photos() / "Summer holidays in the mountains" }, false);
    ASSERT_TRUE(long_name) << long_name.error();
    EXPECT_EQ(long_name->sources[0].name, "Summer holidays in the mountains");
}

// Saves write a snapshot taken under the sources lock and then let it go, so two saves can reach
// the disk in the other order; the file must still end with the newer one.
TEST_F(ImportSourcesTest, AnOlderSnapshotNeverReplacesANewerFile)
{
    fs::create_directories(photos() / "Trip");
    fs::create_directories(photos() / "Home");
    LocalFileStore store;
    ASSERT_TRUE(remember(store, { photos() / "Trip" }, false));
    // The path write_sources_snapshot is given below; what is written there is read back through
    // sources_file().
    auto path = import_sources_path();
    ASSERT_TRUE(path);
    // Taken while only Trip is remembered, so it is the older snapshot.
    auto older = snapshot_sources(store);
    ASSERT_TRUE(older);

    ASSERT_TRUE(remember(store, { photos() / "Home" }, false));
    auto const newer_text = testing::read_text(sources_file());
    ASSERT_EQ(parse_json(newer_text)->size(), 2u);
    // Writing the older snapshot after the newer save must return success and leave the file byte
    // for byte as the newer save wrote it.
    auto stale = write_sources_snapshot(store, *path, *older);
    EXPECT_TRUE(stale) << "a save overtaken by a newer one is not a failure: " << stale.error();
    EXPECT_EQ(testing::read_text(sources_file()), newer_text);

    // Snapshots taken in order but written the other way round: only the later one lands.
    auto first = snapshot_sources(store);
    auto listed = list_import_sources(store);
    ASSERT_TRUE(listed);
    auto trip = std::ranges::find(*listed, "Trip", &ImportSourceRecord::name)->id;
    // Forgetting Trip is a change, so the snapshot taken after it holds only Home and carries a
    // later sequence.
    ASSERT_TRUE(forget_import_source(store, trip));
    auto second = snapshot_sources(store);
    ASSERT_TRUE(first && second);
    // The sequence orders snapshots; the later one must carry the larger number.
    ASSERT_LT(first->sequence, second->sequence);
    ASSERT_TRUE(write_sources_snapshot(store, *path, *second));
    // Written after the newer one, so it is dropped and the file keeps one entry, Home.
    ASSERT_TRUE(write_sources_snapshot(store, *path, *first));
    auto on_disk = parse_json(testing::read_text(sources_file()));
    ASSERT_TRUE(on_disk);
    ASSERT_EQ(on_disk->size(), 1u);
    EXPECT_EQ((*on_disk)[0]["name"], "Home");
    LocalFileStore restarted;
    // A restarted store must agree with the file: one source.
    EXPECT_EQ(list_import_sources(restarted)->size(), 1u);
}

TEST_F(ImportSourcesTest, FoldersThatCannotBeRemembered)
{
    // A plain file under photos, for the case that picks a file as a folder.
    add("file.jpg");
    struct Case {
        char const* shows;
        fs::path folder;
        std::string error;
    };
    Case const cases[] = {
        { "a missing folder", photos() / "missing", "Failed to read folder: " + (photos() / "missing").string() + ": No such file or directory" },
        { "a file", photos() / "file.jpg", "Selected import source is not a folder" },
        { "a name that is not UTF-8, which the file could not hold faithfully", photos() / "bad\xFF",
            "Failed to remember folder: its path is not valid UTF-8 text" },
    };
    // The folder with the non-UTF-8 name must exist, so its failure comes from the encoding check
    // and not from a missing path.
    fs::create_directories(photos() / "bad\xFF");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        LocalFileStore store;
        // A fresh store per case, so the empty list afterwards shows that a failed remember keeps
        // nothing.
        auto remembered = remember(store, { c.folder }, false);
        ASSERT_FALSE(remembered);
        EXPECT_EQ(remembered.error(), c.error);
        EXPECT_TRUE(list_import_sources(store)->empty());
    }
}

TEST_F(ImportSourcesTest, ReadingTheFile)
{
    struct Case {
        char const* shows;
        std::string contents;
        std::string error; // empty: the file loads; else what the log says of it
    };
    std::string const root = (photos()).string();
    // Builds a one-entry array with every key except lastSyncedAt and lastScanStatus; each case
    // appends what it tests.
    auto entry = [&](std::string const& extra) {
        return "[{\"id\":\"s1\",\"name\":\"photos\",\"rootPath\":\"" + root + "\",\"recursive\":true,\"itemCount\":3" + extra + "}]";
    };
    // Both loading cases expect lastSyncedAt unset and itemCount 3. Every other case must be set
    // aside with its bytes kept. The truncated case keeps the first 40 bytes, stopping inside the
    // object, and for it and the empty file only the start of the log message is fixed.
    Case const cases[] = {
        { "lastSyncedAt absent and unknown keys ignored", entry(",\"lastScanStatus\":\"ok\",\"extra\":1"), "" },
        { "lastSyncedAt null", entry(",\"lastSyncedAt\":null,\"lastScanStatus\":\"ok\""), "" },
        { "a missing required key", entry(""), "Failed to parse remembered import sources: missing field `lastScanStatus`" },
        { "a wrong type", entry(",\"lastSyncedAt\":-4,\"lastScanStatus\":\"ok\""),
            "Failed to parse remembered import sources: invalid type: integer `-4`, expected u64" },
        { "a duplicate key", entry(",\"lastScanStatus\":\"ok\",\"lastScanStatus\":\"ok\""),
            "Failed to parse remembered import sources: duplicate key `lastScanStatus`" },
        { "not an array", "{}", "Failed to parse remembered import sources: invalid type: map, expected a sequence" },
        { "cut short by a full disk", entry(",\"lastScanStatus\":\"ok\"").substr(0, 40), "Failed to parse remembered import sources: " },
        { "zero bytes", "", "Failed to parse remembered import sources: " },
        { "arrays nested a million deep", testing::nested_million_deep(), "Failed to parse remembered import sources: nested deeper than 256 levels" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // The data folder does not exist before the first save, so it is made before each write.
        fs::create_directories(sources_file().parent_path());
        testing::write_text(sources_file(), c.contents);
        if (c.error.empty()) {
            LocalFileStore store;
            auto listed = list_import_sources(store);
            ASSERT_TRUE(listed) << listed.error();
            ASSERT_EQ(listed->size(), 1u);
            EXPECT_FALSE(listed->at(0).last_synced_at);
            EXPECT_EQ(listed->at(0).item_count, 3u);
            continue;
        }
        // The kept copy must hold exactly the bytes this case wrote.
        expect_set_aside_and_started_afresh(c.error, [&](fs::path const& aside) { EXPECT_EQ(testing::read_text(aside), c.contents); });
    }
    // Files from the hostile set, sized against max_import_sources_file_bytes; each supplies its
    // own reason text and its own check of what was kept.
    for (auto const& hostile : testing::hostile_state_files(max_import_sources_file_bytes)) {
        SCOPED_TRACE(hostile.shows);
        hostile.make(sources_file());
        expect_set_aside_and_started_afresh("Failed to read remembered import sources: " + hostile.reason, hostile.check_kept);
    }

    // A file that cannot be read just now may be fine: it is neither moved nor overwritten.
    testing::write_text(sources_file(), "[]");
    LocalFileStore store;
    Result<std::vector<ImportSourceRecord>> refused;
    {
        // With no descriptors allowed the open fails. This failure may pass, so the call returns
        // an error instead of setting the file aside.
        testing::DescriptorLimit none(0);
        refused = list_import_sources(store);
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to read remembered import sources: Too many open files");
    EXPECT_EQ(testing::read_text(sources_file()), "[]");
    // Nothing was moved aside: the sources file is still the only entry in the folder.
    EXPECT_EQ(testing::names_in(sources_file().parent_path()), std::vector<std::string> { "import-sources.json" });
}

TEST_F(ImportSourcesTest, ClearingTheSessionDropsEveryIdAndMarksFoldersCleared)
{
    add("IMG_1.JPG");
    add("picked/IMG_2.JPG");
    LocalFileStore store;
    // One folder source and, from the pick below, one file source, each handing out one id.
    auto remembered = remember(store, { photos() }, false);
    ASSERT_TRUE(remembered);
    auto scanned = resync_import_source(store, remembered->sources[0].id);
    auto picked = import_selected_files(store, { photos() / "picked" / "IMG_2.JPG" });
    ASSERT_TRUE(scanned && picked);
    EXPECT_EQ(list_import_sources(store)->size(), 2u);

    // After the clear, no id from either source resolves.
    ASSERT_TRUE(clear_import_session(store));
    EXPECT_EQ(path_for_id(store, scanned->items.at(0).id).error(), "Unknown image id");
    EXPECT_EQ(path_for_id(store, picked->at(0).id).error(), "Unknown image id");

    // Run on the live store and on a restarted one, so the memory and the file must both show the
    // clear.
    auto check_cleared = [&](LocalFileStore& which) {
        auto listed = list_import_sources(which);
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 1u) << "file sources are gone";
        EXPECT_EQ(listed->at(0).last_scan_status, "cleared");
        EXPECT_EQ(listed->at(0).item_count, 0u);
        EXPECT_FALSE(listed->at(0).warning);
        EXPECT_TRUE(listed->at(0).last_synced_at) << "the last sync time stays";
    };
    check_cleared(store);
    LocalFileStore restarted;
    check_cleared(restarted);

    // Ids are new in a new run, and after the clear in this one.
    auto rescanned = resync_import_source(restarted, remembered->sources[0].id);
    ASSERT_TRUE(rescanned);
    EXPECT_NE(rescanned->items.at(0).id, scanned->items.at(0).id);
    EXPECT_EQ(rescanned->sources.at(0).last_scan_status, "ok");
}

TEST_F(ImportSourcesTest, ForgettingAnUnknownSourceSavesNothing)
{
    LocalFileStore store;
    // The failed forget must not create the file, since nothing had been saved before.
    EXPECT_EQ(forget_import_source(store, "nope").error(), "Unknown import source");
    EXPECT_FALSE(fs::exists(sources_file()));
}

} // namespace
} // namespace velmora::local_files
