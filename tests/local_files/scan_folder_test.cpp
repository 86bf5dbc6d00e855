/*
 * Tests the folder scan behind resync_import_source and resync_all_import_sources: which files
 * become items and how they pair, what is skipped or warned about, how links and folders that
 * change mid-scan are handled, and how long image ids last. ScanFolderTest keeps one
 * LocalFileStore that each test's calls share; remember() saves a folder under the import lock and
 * returns the source id a test then scans. ScanHooks carries a callback that the scan calls with a
 * folder path, which tests use to remove or swap that folder after it was listed and before it is
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "library_fixture.hpp"
#include "local_files/image_ids.hpp"
#include "local_files/import_sources.hpp"
#include "local_files/pick_files.hpp"
#include "local_files/scan_folder.hpp"

namespace velmora::local_files {
namespace {

namespace fs = std::filesystem;

class ScanFolderTest : public LibraryTest {
protected:
    // Remembers a folder and returns its source id.
    std::string remember(fs::path const& folder, bool recursive)
    {
        auto remembered = with_import_lock(store, [&] { return remember_selected_folders(store, { folder }, recursive); });
        EXPECT_TRUE(remembered) << remembered.error();
        // One folder was passed, so the first source is the one just remembered.
        return remembered->sources.at(0).id;
    }

    ImportItemDescriptor const& item_named(ImportSourceScanResult const& result, std::string const& name)
    {
        // Matches on display name only; names repeat across folders, so this returns the first
        // match in scan order.
        auto it = std::ranges::find(result.items, name, &ImportItemDescriptor::name);
        EXPECT_NE(it, result.items.end()) << name;
        return *it;
    }

    LocalFileStore store;
};

TEST_F(ScanFolderTest, PairsByFolderAndStemAndSkipsWhatIsNotAPhoto)
{
    add("IMG_1.JPG", "jpeg");
    // Nine bytes, checked below as the item's size.
    add("IMG_1.DNG", "raw bytes");
    add("IMG_1.xmp");
    add("._IMG_1.JPG");      // resource fork of another system
    add("._IMG_9.xmp");
    add(".hidden.jpg");      // hidden, still a photo
    add("notes.txt");
    add("IMG_3.xmp");        // sidecar without an image
    add("sub/IMG_1.JPG");    // another folder: an item of its own
    add("sub/deeper/IMG_2.png");
    auto source_id = remember(photos(), true);

    // Ten files give four items: IMG_1.DNG with its JPG and xmp, .hidden.jpg, sub/IMG_1.JPG, and
    // sub/deeper/IMG_2.png. The two ._ files, notes.txt and the xmp with no image give none.
    auto scanned = resync_import_source(store, source_id);
    ASSERT_TRUE(scanned) << scanned.error();
    ASSERT_EQ(scanned->items.size(), 4u);

    auto const& raw = scanned->items.front();
    EXPECT_EQ(raw.name, "IMG_1.DNG") << "items of a folder come before those of its subfolders";
    EXPECT_EQ(raw.mime_type, "image/x-adobe-dng");
    EXPECT_EQ(raw.size, 9u);
    EXPECT_EQ(raw.source_id, source_id);
    // JPG comes before XMP because image companions are listed ahead of sidecars.
    EXPECT_EQ(raw.paired_extensions, (std::vector<std::string> { "JPG", "XMP" }));
    EXPECT_EQ(*path_for_id(store, raw.id), photos() / "IMG_1.DNG");
    // Write paths are the primary and then its image companions; the xmp is reported apart, as a
    // sidecar path.
    EXPECT_EQ(*write_paths_for_id(store, raw.id), (std::vector<fs::path> { photos() / "IMG_1.DNG", photos() / "IMG_1.JPG" }));
    EXPECT_EQ(*sidecar_paths_for_id(store, raw.id), std::vector<fs::path> { photos() / "IMG_1.xmp" });
    EXPECT_TRUE(item_named(*scanned, ".hidden.jpg").paired_extensions.empty());
    EXPECT_EQ(item_named(*scanned, "IMG_2.png").mime_type, "image/png");

    auto const& source = scanned->sources.at(0);
    EXPECT_EQ(source.item_count, 4u);
    EXPECT_EQ(source.last_scan_status, "ok");
    EXPECT_FALSE(source.warning);
    EXPECT_TRUE(source.last_synced_at);
}

TEST_F(ScanFolderTest, NonRecursiveIgnoresSubfoldersAndNoScanFollowsLinks)
{
    add("top.jpg");
    add("sub/inner.jpg");
    testing::TempDir outside;
    testing::write_text(outside / "elsewhere.jpg", "x");
    // A sibling whose name begins with the folder's: inside it by bytes, not by components.
    fs::path const sibling = photos().native() + "-more";
    fs::create_directories(sibling);
    testing::write_text(sibling / "beside.jpg", "x");
    // Three links: to a folder outside, back up to the root from sub, and to a file outside. No
    // case lists anything reached through them.
    fs::create_symlink(outside.path(), photos() / "link-out");
    fs::create_symlink(photos(), photos() / "sub" / "link-up");
    fs::create_symlink(outside / "elsewhere.jpg", photos() / "linked.jpg");

    struct Case {
        bool recursive;
        std::vector<std::string> names;
    };
    // Non-recursive lists only top.jpg; recursive adds inner.jpg after it, since a folder's own
    // items come before its subfolders'.
    Case const cases[] = { { false, { "top.jpg" } }, { true, { "top.jpg", "inner.jpg" } } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.recursive);
        LocalFileStore fresh;
        auto remembered = with_import_lock(fresh, [&] { return remember_selected_folders(fresh, { photos() }, c.recursive); });
        ASSERT_TRUE(remembered);
        auto scanned = resync_import_source(fresh, remembered->sources[0].id);
        ASSERT_TRUE(scanned) << scanned.error();
        std::vector<std::string> names;
        for (auto const& item : scanned->items)
            names.push_back(item.name);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(ScanFolderTest, AFolderSwappedForALinkDuringTheScanIsNotFollowed)
{
    add("top.jpg");
    add("sub/inner.jpg");
    add("other/kept.jpg");
    testing::TempDir outside;
    testing::write_text(outside / "elsewhere.jpg", "x");
    // A sibling whose name begins with the folder's: inside it by bytes, not by components.
    fs::path const sibling = photos().native() + "-more";
    fs::create_directories(sibling);
    testing::write_text(sibling / "beside.jpg", "x");

    struct Case {
        char const* shows;
        fs::path target;
        std::vector<std::string> names;
    };
    Case const cases[] = {
        { "a link out of the folder is skipped", outside.path(), { "kept.jpg", "top.jpg" } },
        { "a link to a folder inside is read once", photos() / "other", { "kept.jpg", "top.jpg" } },
        { "a link to a sibling named like the folder is skipped", sibling, { "kept.jpg", "top.jpg" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // The previous case left sub as a link, so it is rebuilt as a real folder holding
        // inner.jpg.
        fs::remove_all(photos() / "sub");
        add("sub/inner.jpg");
        LocalFileStore fresh;
        auto remembered = with_import_lock(fresh, [&] { return remember_selected_folders(fresh, { photos() }, true); });
        ASSERT_TRUE(remembered);
        // When the scan reaches sub, already listed as a folder, the hook replaces it with a link
        // to this case's target.
        ScanHooks hooks { [&](fs::path const& folder) {
            if (folder == photos() / "sub") {
                fs::remove_all(folder);
                fs::create_symlink(c.target, folder);
            }
        } };
        // In every case inner.jpg is gone with the real sub, and the link is not followed: only
        // kept.jpg and top.jpg appear.
        auto scanned = resync_import_source(fresh, remembered->sources[0].id, hooks);
        ASSERT_TRUE(scanned) << scanned.error();
        std::vector<std::string> names;
        for (auto const& item : scanned->items)
            names.push_back(item.name);
        // Sorted, because the order of the two names is not what this test checks.
        std::ranges::sort(names);
        EXPECT_EQ(names, c.names);
        // Skipping the swapped folder is not reported as a warning.
        EXPECT_EQ(scanned->sources.at(0).last_scan_status, "ok");
    }
}

TEST_F(ScanFolderTest, WarningsKeepTheFirstFiveAndTheScanGoesOn)
{
    add("keep.jpg");
    // Seven subfolders, each removed by the hook, so there are seven unreadable folders to report
    // against a limit of five messages.
    for (int i = 0; i < 7; ++i)
        add("gone" + std::to_string(i) + "/a.jpg");
    auto source_id = remember(photos(), true);

    // Each subfolder disappears between being listed and being read, as when a card is pulled.
    ScanHooks hooks { [&](fs::path const& folder) {
        if (folder.filename().native().starts_with("gone"))
            fs::remove_all(folder);
    } };
    auto scanned = resync_import_source(store, source_id, hooks);
    ASSERT_TRUE(scanned) << scanned.error();
    // Only keep.jpg survives; each a.jpg went with its folder.
    EXPECT_EQ(scanned->items.size(), 1u);
    auto const& source = scanned->sources.at(0);
    EXPECT_EQ(source.last_scan_status, "warning");
    ASSERT_TRUE(source.warning);
    auto const& warning = *source.warning;
    // Four semicolons join five messages, so the sixth and seventh folders are not mentioned.
    EXPECT_EQ(std::count(warning.begin(), warning.end(), ';'), 4) << warning;
    // The message names the full folder path, followed by the system error text.
    EXPECT_TRUE(warning.starts_with("Skipped unreadable folder " + photos().string() + "/gone")) << warning;
    EXPECT_NE(warning.find(": No such file or directory"), std::string::npos) << warning;
}

TEST_F(ScanFolderTest, PhotosWhoseNamesAreNotTextAreCountedAheadOfOtherWarnings)
{
    struct Case {
        char const* shows;
        std::vector<std::string> files;
        int vanishing_folders; // subfolders removed between being listed and being read
        std::string warning;   // empty: status "ok"
    };
    std::string const vanished = "Skipped unreadable folder " + (photos() / "case" / "gone").string();
    // Non-photo names with bad bytes are not counted, and neither is the ._ file, so the third
    // case counts three of its four files. In the last case the count comes first, then four of
    // the seven vanished folders, five messages in all.
    Case const cases[] = {
        { "names that are text", { "IMG_1.jpg", "notes\xFF.txt", "IMG_1\xFF.xmp" }, 0, "" },
        { "one photo", { "IMG_1.jpg", "b\xFF.jpg" }, 0, "Skipped 1 photo whose name is not valid UTF-8" },
        { "three photos in two folders", { "a\xFF.JPG", "b\xFE.dng", "sub/c\xFF.png", "._d\xFF.jpg" }, 0,
            "Skipped 3 photos whose names are not valid UTF-8" },
        { "after five other warnings", { "b\xFF.jpg" }, 7, "Skipped 1 photo whose name is not valid UTF-8; " + vanished },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        auto const root = photos() / "case";
        fs::remove_all(root);
        for (auto const& file : c.files)
            add("case/" + file);
        for (int i = 0; i < c.vanishing_folders; ++i)
            add("case/gone" + std::to_string(i) + "/a.jpg");
        // Makes sure the root exists before it is remembered, whatever files the case adds.
        fs::create_directories(root);
        ScanHooks hooks { [&](fs::path const& folder) {
            if (folder.filename().native().starts_with("gone"))
                fs::remove_all(folder);
        } };
        // Each case adds one more source to the shared store; only this scan's result is checked.
        auto scanned = resync_import_source(store, remember(root, true), hooks);
        ASSERT_TRUE(scanned) << scanned.error();
        auto const& source = scanned->sources.at(0);
        if (c.warning.empty()) {
            EXPECT_EQ(source.last_scan_status, "ok");
            EXPECT_FALSE(source.warning);
            continue;
        }
        EXPECT_EQ(source.last_scan_status, "warning");
        ASSERT_TRUE(source.warning);
        EXPECT_TRUE(source.warning->starts_with(c.warning)) << *source.warning;
        // Zero semicolons when the count is the only message.
        EXPECT_EQ(std::count(source.warning->begin(), source.warning->end(), ';'), c.vanishing_folders > 0 ? 4 : 0) << "five in all";
    }
}

TEST_F(ScanFolderTest, OutcomesOfUnusualRoots)
{
    struct Case {
        char const* shows;
        std::function<void(fs::path const&)> change_root; // after the folder was remembered
        char const* status;                             // empty when the scan fails
        std::string message;                            // warning or error
    };
    Case const cases[] = {
        { "an empty folder is ok with no items", [](fs::path const&) {}, "ok", "" },
        { "a file standing where the folder was is a warning",
            [](fs::path const& root) {
                fs::remove_all(root);
                testing::write_text(root, "not a folder");
            },
            "warning", "Skipped unreadable folder {root}: Not a directory" },
        { "a root that is gone fails the scan", [](fs::path const& root) { fs::remove_all(root); }, "",
            "Failed to read folder: {root}: No such file or directory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // Removes the file left by the previous case, so the fresh store starts with no sources.
        fs::remove(sources_file());
        LocalFileStore fresh;
        auto root = photos() / "case";
        fs::remove_all(root);
        fs::create_directories(root);
        auto remembered = with_import_lock(fresh, [&] { return remember_selected_folders(fresh, { root }, true); });
        ASSERT_TRUE(remembered);
        c.change_root(root);
        auto scanned = resync_import_source(fresh, remembered->sources[0].id);
        // Puts the root path in place of the {root} placeholder, once.
        auto message = c.message;
        if (auto at = message.find("{root}"); at != std::string::npos)
            message.replace(at, 6, root.string());
        // An empty status marks a case in which the scan itself must fail.
        if (std::string(c.status).empty()) {
            ASSERT_FALSE(scanned);
            EXPECT_EQ(scanned.error(), message);
            // The failure leaves the record as remembering made it, still pending.
            EXPECT_EQ(list_import_sources(fresh)->at(0).last_scan_status, "pending") << "a failed scan leaves the record";
            continue;
        }
        ASSERT_TRUE(scanned) << scanned.error();
        EXPECT_EQ(scanned->sources[0].last_scan_status, c.status);
        EXPECT_EQ(scanned->sources[0].warning.value_or(""), message);
        EXPECT_EQ(scanned->sources[0].item_count, 0u);
        EXPECT_TRUE(scanned->items.empty());
        fs::remove_all(root);
    }
}

TEST_F(ScanFolderTest, IdsLiveAsLongAsSomeSourceHoldsTheFile)
{
    add("a/IMG_1.JPG");
    add("a/IMG_1.xmp");
    add("a/IMG_2.JPG");
    // Two sources cover a/: the recursive root and a itself, scanned non-recursively.
    auto outer = remember(photos(), true);
    auto inner = remember(photos() / "a", false);
    auto first_outer = resync_import_source(store, outer);
    auto first_inner = resync_import_source(store, inner);
    ASSERT_TRUE(first_outer && first_inner);
    auto id_of = [](ImportSourceScanResult const& result, std::string const& name) {
        return std::ranges::find(result.items, name, &ImportItemDescriptor::name)->id;
    };
    EXPECT_EQ(id_of(*first_outer, "IMG_1.JPG"), id_of(*first_inner, "IMG_1.JPG")) << "nested folders share the file";

    // A pick of the file and of its companion's path gives the id it has.
    auto picked = import_selected_files(store, { photos() / "a" / "IMG_2.JPG" });
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->at(0).id, id_of(*first_outer, "IMG_2.JPG"));
    // Given a sidecar's path, register_primary_path returns the id of the item that sidecar
    // belongs to.
    EXPECT_EQ(*register_primary_path(store, photos() / "a" / "IMG_1.xmp"), id_of(*first_outer, "IMG_1.JPG"));

    // Rescanning the inner folder: IMG_1 is still held by the outer folder, IMG_2 by the picked set.
    auto rescanned = resync_import_source(store, inner);
    ASSERT_TRUE(rescanned);
    EXPECT_EQ(id_of(*rescanned, "IMG_1.JPG"), id_of(*first_outer, "IMG_1.JPG"));
    EXPECT_EQ(id_of(*rescanned, "IMG_2.JPG"), id_of(*first_outer, "IMG_2.JPG"));

    // Forgetting the outer folder and the picked set leaves the inner folder holding both.
    ASSERT_TRUE(forget_import_source(store, outer));
    EXPECT_TRUE(path_for_id(store, id_of(*first_outer, "IMG_1.JPG")));

    // Forgetting the last holder drops the ids; a rescan of a sole holder gives new ones.
    auto before = resync_import_source(store, inner);
    auto all_sources = list_import_sources(store);
    for (auto const& source : *all_sources) {
        if (source.id != inner) {
            ASSERT_TRUE(forget_import_source(store, source.id));
        }
    }
    auto after = resync_import_source(store, inner);
    ASSERT_TRUE(before && after);
    // inner is now the sole holder, so its rescan drops the old ids and hands out new ones.
    EXPECT_NE(id_of(*after, "IMG_1.JPG"), id_of(*before, "IMG_1.JPG"));
    EXPECT_EQ(path_for_id(store, id_of(*before, "IMG_1.JPG")).error(), "Unknown image id");
    ASSERT_TRUE(forget_import_source(store, inner));
    // Forgetting the last source leaves none of its ids valid.
    EXPECT_EQ(path_for_id(store, id_of(*after, "IMG_2.JPG")).error(), "Unknown image id");
}

// A picked IMG_1.JPG is its own item's primary and also a companion of the folder's IMG_1.DNG
// item. Whichever of the two sources goes, the path still names the item that remains; only when
// both are gone is it free for a new id.
TEST_F(ScanFolderTest, APathTwoItemsReferToKeepsAnIdWhileEitherRemains)
{
    struct Case {
        char const* shows;
        char const* folder;
        bool forget_folder_first;
    };
    Case const cases[] {
        { "the folder goes: the picked file keeps its own id", "first", true },
        { "the picked set goes: the JPG still names the raw's item", "second", false },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        LocalFileStore library;
        // Each case uses its own folder under photos, so the two cases do not meet.
        auto jpeg = add(std::string(row.folder) + "/IMG_1.JPG");
        add(std::string(row.folder) + "/IMG_1.DNG");
        // The pick comes first, so the JPG becomes a primary with its own id before the folder
        // scan makes it a companion of the DNG item.
        auto picked = import_selected_files(library, { jpeg });
        ASSERT_TRUE(picked && picked->size() == 1u);
        auto const picked_id = picked->at(0).id;
        auto remembered = with_import_lock(library, [&] { return remember_selected_folders(library, { photos() / row.folder }, false); });
        ASSERT_TRUE(remembered) << remembered.error();
        auto const folder_id = remembered->sources.at(0).id;
        auto scanned = resync_import_source(library, folder_id);
        ASSERT_TRUE(scanned && scanned->items.size() == 1u);
        auto const raw_id = scanned->items.at(0).id;
        ASSERT_NE(raw_id, picked_id);
        auto sources = list_import_sources(library);
        ASSERT_TRUE(sources);
        // In this fresh store the pick made the only source of kind File.
        auto picked_source = std::ranges::find(*sources, ImportSourceKind::File, &ImportSourceRecord::kind)->id;

        ASSERT_TRUE(forget_import_source(library, row.forget_folder_first ? folder_id : picked_source));
        auto const remaining_id = row.forget_folder_first ? picked_id : raw_id;
        // Registering the JPG's path returns the remaining item's id rather than a new one.
        EXPECT_EQ(*register_primary_path(library, jpeg), remaining_id);
        EXPECT_EQ(*path_for_id(library, remaining_id), row.forget_folder_first ? jpeg : photos() / row.folder / "IMG_1.DNG");

        ASSERT_TRUE(forget_import_source(library, row.forget_folder_first ? picked_source : folder_id));
        // With both sources gone the path is held by none, so registering it makes an id unlike
        // either earlier one.
        auto fresh = register_primary_path(library, jpeg);
        EXPECT_NE(*fresh, picked_id);
        EXPECT_NE(*fresh, raw_id);
    }
}

TEST_F(ScanFolderTest, NamesThatAreNotTextKeepTheirBytes)
{
    add("raw\xFF/IMG_1.jpg");
    add("raw\xFE/IMG_1.jpg");
    add("b\xFF.jpg"); // a file name that is not text is no supported image
    auto scanned = resync_import_source(store, remember(photos(), true));
    ASSERT_TRUE(scanned) << scanned.error();
    // Two items from the two folders; the loose file with the non-text name is only counted in the
    // warning.
    ASSERT_EQ(scanned->items.size(), 2u);
    EXPECT_EQ(scanned->sources[0].last_scan_status, "warning");
    EXPECT_EQ(scanned->sources[0].warning, "Skipped 1 photo whose name is not valid UTF-8");
    std::set<fs::path> paths;
    for (auto const& item : scanned->items)
        paths.insert(*path_for_id(store, item.id));
    EXPECT_EQ(paths, (std::set<fs::path> { photos() / "raw\xFF" / "IMG_1.jpg", photos() / "raw\xFE" / "IMG_1.jpg" }))
        << "two folders whose names differ only in invalid bytes stay two items";
}

TEST(InsideFolder, ComparesWholeComponents)
{
    struct Case {
        char const* folder;
        char const* path;
        bool inside;
    };
    // A prefix matches only at a component boundary, so /photos2 is outside /photos; a trailing
    // slash on the folder makes no difference, and / holds every path.
    Case const cases[] = {
        { "/photos", "/photos", true },
        { "/photos", "/photos/2024/a.jpg", true },
        { "/photos/", "/photos/a.jpg", true },
        { "/photos", "/photos2/a.jpg", false },
        { "/photos/2024", "/photos", false },
        { "/", "/anything", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.path);
        EXPECT_EQ(is_same_or_inside(c.folder, c.path), c.inside);
    }
}

TEST_F(ScanFolderTest, RescanAllScansFoldersOnlyAndStopsAtTheFirstFailure)
{
    add("one/a.jpg");
    add("two/b.jpg");
    remember(photos() / "one", false);
    remember(photos() / "two", false);
    // The pick makes a file source, which the rescan of all sources must pass over.
    ASSERT_TRUE(import_selected_files(store, { photos() / "one" / "a.jpg" }));

    auto all = resync_all_import_sources(store);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->sources.size(), 2u) << "the file source is skipped";
    // One item per folder; the picked a.jpg is already one of them.
    EXPECT_EQ(all->items.size(), 2u);

    fs::remove_all(photos() / "two");
    // With two gone, the call returns that folder's read error instead of a partial result.
    auto failed = resync_all_import_sources(store);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to read folder: " + (photos() / "two").string() + ": No such file or directory");
}

} // namespace
} // namespace velmora::local_files
