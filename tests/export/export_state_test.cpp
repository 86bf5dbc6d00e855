/*
 * Tests the export history two ways: directly through the record list, the JSON state file and its
 * loader, and through app commands that confirm annotations, list export records, pick a
 * destination and recover from a broken file. The ApprovalCommands fixture points XDG_DATA_HOME at
 * a temporary folder and registers one DNG with a paired JPEG and an XMP sidecar. Every command
 * therefore reads and writes one state file under that folder and resolves one image id to several
 * files. Later checks depend on earlier commands' effects on that file, so each test's call order
 * matters.
 */
#include <gtest/gtest.h>

#include "export/approvals.hpp"
#include "export/export_state.hpp"
#include "local_files/image_ids.hpp"
#include "support/fake_app.hpp"
#include "support/descriptor_limit.hpp"
#include "support/hostile_state_files.hpp"
#include "support/temp_dir.hpp"

namespace velmora::exports {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Builds a record with filter "natural" and both fields after the resolution left empty. Those
// empty fields, like an absent media id, are left out of the saved JSON.
ExportRecord record(std::string target, Json resolution, std::uint64_t at, std::optional<std::string> media = std::nullopt)
{
    return ExportRecord { std::move(target), std::move(media), "natural", std::move(resolution), std::nullopt, std::nullopt, at };
}

// Record 6 (local, 2532) replaces record 1, the only one matching it in target, filter and
// resolution. Platform 2532 differs in target. 6000 and "max" differ in value. The string "2532"
// differs in JSON type from the number. All of those are kept.
TEST(ExportRecords, ANewRecordReplacesOnlyTheSameTargetFilterAndResolution)
{
    PersistedExportState state;
    append_export_record(state, "/a.jpg", record("local", 2532, 1));
    append_export_record(state, "/a.jpg", record("platform", 2532, 2, "m1"));
    append_export_record(state, "/a.jpg", record("local", 6000, 3));
    append_export_record(state, "/a.jpg", record("local", "max", 4));
    append_export_record(state, "/a.jpg", record("local", "2532", 5));
    append_export_record(state, "/a.jpg", record("local", 2532, 6));
    std::vector<std::uint64_t> times;
    for (auto const& kept : state.records["/a.jpg"])
        times.push_back(kept.exported_at);
    // The expected order shows that the replacement drops the old record and appends the new one
    // at the end, rather than overwriting it in place.
    EXPECT_EQ(times, (std::vector<std::uint64_t> { 2, 3, 4, 5, 6 })) << "2532 replaced only the local 2532";
}

TEST(ExportStateFile, RoundTripsWithKeyOrderAndOmittedOptionalKeys)
{
    TempDir dir;
    auto file = dir / "export-state.json";
    PersistedExportState state;
    append_export_record(state, "/photos/a.jpg", record("local", 2048, 17));
    state.confirmed_annotations["/photos/a.jpg"] = 99;
    ASSERT_TRUE(save_export_state(file, state));
    auto text = read_text(file);
    // The text must match exactly: top-level keys in this fixed order, a null root written out,
    // empty optional record fields omitted, and no trailing newline.
    EXPECT_EQ(text,
        "{\n  \"lastDestinationRoot\": null,\n  \"records\": {\n    \"/photos/a.jpg\": [\n      {\n"
        "        \"target\": \"local\",\n        \"filter\": \"natural\",\n        \"resolution\": 2048,\n"
        "        \"exportedAt\": 17\n      }\n    ]\n  },\n  \"confirmedAnnotations\": {\n    \"/photos/a.jpg\": 99\n  }\n}");
    auto loaded = load_export_state(file);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->records["/photos/a.jpg"], state.records["/photos/a.jpg"]);
    EXPECT_EQ(loaded->confirmed_annotations, state.confirmed_annotations);
}

// The file is the library's two-space text of the history, whatever the keys and values hold:
// files written before read back, and files written now read back in older versions.
TEST(ExportStateFile, IsTheLibrarysTextOfTheHistory)
{
    // Fills the history with text that needs escaping or is non-ASCII, a tab in a key, an object
    // resolution holding a float and a null, a time of UINT64_MAX, and a control character in a
    // key.
    PersistedExportState state;
    state.last_destination_root = "/exports/\"quoted\" \\ café";
    append_export_record(state, "/photos/a.jpg", record("local", 2048, 17));
    append_export_record(state, "/photos/a.jpg", ExportRecord { "platform", "m-1", "warm", "max", "/out", "a-2.jpg", 18 });
    append_export_record(state, "/photos/tab\there.jpg", record("local", Json { { "w", 3 }, { "h", { 1.5, nullptr } } }, 19));
    append_export_record(state, "escaped:/photos/%FF.jpg", record("local", 2048, UINT64_MAX));
    // Using operator[] alone creates a key with an empty record list, which must still be written
    // as an empty array.
    state.records["/photos/none.jpg"];
    state.confirmed_annotations["/photos/a.jpg"] = 99;
    state.confirmed_annotations["/photos/\u00e9\x01.jpg"] = 0;
    PersistedExportState empty;

    // Each history is checked against the library's own insertion-ordered two-space dump. The
    // empty history pins the shape of a file that has no records.
    for (auto const* history : { &state, &empty }) {
        OrderedJson expected;
        // An absent root is written as an explicit null rather than left out.
        expected["lastDestinationRoot"] = history->last_destination_root ? OrderedJson(*history->last_destination_root) : OrderedJson(nullptr);
        expected["records"] = OrderedJson::object();
        for (auto const& [key, list] : history->records) {
            expected["records"][key] = OrderedJson::array();
            for (auto const& kept : list)
                expected["records"][key].push_back(export_record_to_json(kept));
        }
        expected["confirmedAnnotations"] = OrderedJson::object();
        for (auto const& [key, time] : history->confirmed_annotations)
            expected["confirmedAnnotations"][key] = time;
        TempDir dir;
        auto file = dir / "export-state.json";
        ASSERT_TRUE(save_export_state(file, *history));
        EXPECT_EQ(read_text(file), expected.dump(2));
        auto loaded = load_export_state(file);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(loaded->last_destination_root, history->last_destination_root);
        EXPECT_EQ(loaded->records, history->records);
        EXPECT_EQ(loaded->confirmed_annotations, history->confirmed_annotations);
    }
}

// Each case names the exact error text. Bad UTF-8 fails as a read error, and the other broken
// contents fail as parse errors.
TEST(ExportStateFile, LoadingCases)
{
    struct Case {
        char const* name;
        std::optional<std::string> content; // nullopt: no file
        std::string error;                  // empty: loads
    };
    Case const cases[] = {
        { "missing file is empty state", std::nullopt, "" },
        { "only records", R"({"records": {}})", "" },
        { "unknown keys ignored", R"({"other": 1, "records": {"/a": [{"target":"local","filter":"f","resolution":"max","exportedAt":1,"x":2}]}})", "" },
        { "zero bytes", "", "Failed to parse export state: invalid JSON" },
        { "record without exportedAt", R"({"records": {"/a": [{"target":"local","filter":"f","resolution":1}]}})",
            "Failed to parse export state: missing field `exportedAt`" },
        { "duplicate key", R"({"records": {}, "records": {}})", "Failed to parse export state: duplicate key `records`" },
        { "negative time", R"({"confirmedAnnotations": {"/a": -1}})",
            "Failed to parse export state: invalid type: integer `-1`, expected u64" },
        { "invalid UTF-8", "{\"lastDestinationRoot\": \"\xFF\"}", "Failed to read export state: stream did not contain valid UTF-8" },
    };
    // Each case gets its own folder, so a case with no content really has no file.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "export-state.json";
        if (c.content)
            write_text(file, *c.content);
        auto loaded = load_export_state(file);
        if (c.error.empty()) {
            EXPECT_TRUE(loaded) << loaded.error();
        } else {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), c.error);
        }
    }
}

class ApprovalCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", m_data.path().c_str(), 1);
        std::filesystem::create_directories(m_photos);
        for (auto const* name : { "IMG_1.DNG", "IMG_1.JPG", "IMG_1.xmp" })
            write_text(m_photos / name, "x");
        // The DNG is registered as the primary under its canonical path. The JPEG and XMP sidecar
        // are then paired to the same id.
        auto id = local_files::register_primary_path(m_app.states.local_files, std::filesystem::canonical(m_photos / "IMG_1.DNG"));
        ASSERT_TRUE(id);
        m_id = *id;
        ASSERT_TRUE(local_files::register_paired(m_app.states.local_files, m_id, { m_photos / "IMG_1.JPG", m_photos / "IMG_1.xmp" }));
    }
    // Must match the folder the commands write to under XDG_DATA_HOME, or every file check below
    // looks in the wrong place.
    std::filesystem::path state_file() const { return m_data.path() / "com.velmora.desktop" / "export-state.json"; }

    TempDir m_data;
    TempDir m_files;
    std::filesystem::path m_photos = m_files / "photos";
    testing::FakeApp m_app;
    std::string m_id;
};

TEST_F(ApprovalCommands, ConfirmingWritesOneTimeForEveryWrittenFileAndWithdrawingRemovesThem)
{
    // With no state file, a query returns an empty list and must not create the file.
    EXPECT_EQ(*m_app.call("get_annotation_state", { { "imageIds", { m_id } } }), (Json { { "confirmedIds", Json::array() } }));
    EXPECT_FALSE(std::filesystem::exists(state_file())) << "reading creates no file";

    ASSERT_TRUE(m_app.call("set_annotation_confirmed", { { "imageId", m_id }, { "confirmed", true } }));
    auto state = load_export_state(state_file());
    ASSERT_TRUE(state);
    // Confirming stores one time per image file of the id, two here. The XMP sidecar is not
    // counted.
    ASSERT_EQ(state->confirmed_annotations.size(), 2u) << "DNG and JPEG, never the sidecar";
    auto dng = state->confirmed_annotations.at(canonical_key(m_photos / "IMG_1.DNG"));
    // Both files carry the same confirmation time.
    EXPECT_EQ(state->confirmed_annotations.at(canonical_key(m_photos / "IMG_1.JPG")), dng);

    auto reply = m_app.call("get_annotation_state", { { "imageIds", { m_id, "unknown", m_id } } });
    // Ids are answered in request order, repeats are kept and the unknown id is dropped.
    EXPECT_EQ(*reply, (Json { { "confirmedIds", { m_id, m_id } } }));

    ASSERT_TRUE(m_app.call("set_annotation_confirmed", { { "imageId", m_id }, { "confirmed", false } }));
    EXPECT_TRUE(load_export_state(state_file())->confirmed_annotations.empty());
}

TEST_F(ApprovalCommands, ExportStateListsRecordsByIdAndFailuresLeaveTheFileUntouched)
{
    auto empty = m_app.call("get_export_state", { { "imageIds", { m_id } } });
    // With no file, the reply has a null root and no records.
    EXPECT_EQ(*empty, (Json { { "lastDestinationRoot", nullptr }, { "recordsById", Json::object() } }));

    PersistedExportState state;
    append_export_record(state, canonical_key(m_photos / "IMG_1.DNG"), record("platform", 2048, 5, "media-1"));
    ASSERT_TRUE(save_export_state(state_file(), state));
    // A repeated id and an unknown one still give a single entry, keyed by image id rather than by
    // file path.
    auto listed = m_app.call("get_export_state", { { "imageIds", { m_id, m_id, "gone" } } });
    ASSERT_TRUE(listed);
    ASSERT_EQ((*listed)["recordsById"].size(), 1u);
    EXPECT_EQ((*listed)["recordsById"][m_id][0]["mediaId"], "media-1");
    EXPECT_FALSE((*listed)["recordsById"][m_id][0].contains("path"));

    // Removing the file first lets the next check show that a failed command writes nothing.
    std::filesystem::remove(state_file());
    EXPECT_EQ(m_app.call("set_annotation_confirmed", { { "imageId", "nope" }, { "confirmed", true } }).error(), "Unknown image id");
    EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(ApprovalCommands, APickedDestinationIsRememberedOnlyWhenItsPathIsText)
{
    // The first name's bytes are valid UTF-8 and the second's lone high bytes are not.
    auto valid = m_files / "Exports \xC3\xA9t\xC3\xA9";
    auto invalid = m_files / "Exports \xE9t\xE9";
    std::filesystem::create_directories(valid);
    std::filesystem::create_directories(invalid);

    m_app.platform.answer_dialogs_with({ valid });
    auto picked = m_app.call("pick_export_destination");
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(*picked, Json(valid.string()));
    EXPECT_EQ(load_export_state(state_file())->last_destination_root, valid.string());

    // Replacing the bytes would name another folder, which the export would then write to.
    m_app.platform.answer_dialogs_with({ invalid });
    auto refused = m_app.call("pick_export_destination");
    ASSERT_FALSE(refused) << "picked as " << *refused;
    EXPECT_EQ(refused.error(), "Failed to remember export destination: its path is not valid UTF-8 text");
    // The refused pick leaves the earlier remembered root in place.
    EXPECT_EQ(load_export_state(state_file())->last_destination_root, valid.string());
}

// The files in the data folder that hold a set-aside state file.
std::vector<std::filesystem::path> set_aside_files(std::filesystem::path const& folder)
{
    // Only lists the folder's direct entries, matched by the set-aside file name prefix.
    std::vector<std::filesystem::path> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("export-state-unreadable-"))
            found.push_back(entry.path());
    }
    return found;
}

// For each unreadable file and each command, the command still succeeds. One copy is set aside
// byte for byte, exactly one warning names it, and a fresh state takes over. A file that merely
// cannot be opened right now is left alone.
TEST_F(ApprovalCommands, AnUnreadableFileIsKeptAsideAndTheAppStartsAfreshSayingWhere)
{
    struct Case {
        std::string what;
        std::function<void(std::filesystem::path const&)> make;
        std::function<void(std::filesystem::path const& aside)> check_kept;
    };
    std::vector<Case> cases;
    // The content is captured by value in both closures, so the check compares against exactly the
    // bytes that were written.
    auto with_content = [&](char const* what, std::string content) {
        cases.push_back({ what, [content](auto const& path) { write_text(path, content); },
            [content](auto const& aside) { EXPECT_EQ(read_text(aside), content) << "kept byte for byte"; } });
    };
    with_content("zero bytes", "");
    with_content("cut short", R"({"records": {"/a": [{"target":"lo)");
    with_content("not UTF-8", "{\"lastDestinationRoot\": \"\xFF\"}");
    with_content("a record without its time", R"({"records": {"/a": [{"target":"local","filter":"f","resolution":1}]}})");
    with_content("arrays nested a million deep", testing::nested_million_deep());
    // These cases size their files from the loader's byte limit and bring their own make and check
    // steps.
    for (auto& hostile : testing::hostile_state_files(max_export_state_file_bytes))
        cases.push_back({ hostile.shows, std::move(hostile.make), std::move(hostile.check_kept) });

    // A reader that takes no lock, and a writer.
    char const* const commands[] = { "get_export_state", "set_annotation_confirmed" };
    std::filesystem::create_directories(state_file().parent_path());
    for (auto const* command : commands) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.what);
            // Earlier cases' set-aside copies are cleared, so the count of one below belongs to
            // this case alone.
            for (auto const& old : set_aside_files(state_file().parent_path()))
                std::filesystem::remove_all(old);
            c.make(state_file());
            // Events are counted from here, so only this command's notices are compared.
            auto events_before = m_app.platform.events().size();
            Json args = std::string(command) == "get_export_state" ? Json { { "imageIds", { m_id } } }
                                                                    : Json { { "imageId", m_id }, { "confirmed", true } };
            auto reply = m_app.call(command, args);
            ASSERT_TRUE(reply) << reply.error();

            auto aside = set_aside_files(state_file().parent_path());
            ASSERT_EQ(aside.size(), 1u);
            c.check_kept(aside[0]);
            auto events = m_app.platform.events();
            ASSERT_EQ(events.size(), events_before + 1);
            EXPECT_EQ(events.back().name, "desktop-notice");
            EXPECT_EQ(events.back().payload["kind"], "warning");
            EXPECT_EQ(events.back().payload["text"],
                "Your export history could not be read, so a new one was started. The old file was kept as " + aside[0].string() + ".");
            if (std::string(command) == "set_annotation_confirmed")
                EXPECT_EQ(load_export_state(state_file())->confirmed_annotations.size(), 2u);
            else
                EXPECT_EQ(*reply, (Json { { "lastDestinationRoot", nullptr }, { "recordsById", Json::object() } }));
            // The next command finds a working state and says nothing more.
            ASSERT_TRUE(m_app.call(command, args));
            EXPECT_EQ(m_app.platform.events().size(), events_before + 1);
            // Removing the new state lets the next case start from its own file.
            std::filesystem::remove(state_file());
        }
    }

    // A file that cannot be read just now may be fine: it is neither moved nor replaced.
    for (auto const& old : set_aside_files(state_file().parent_path()))
        std::filesystem::remove_all(old);
    write_text(state_file(), "{}");
    // A fresh store is read directly, without any command, so the error reaches the test as it is.
    ExportStateStore store;
    Result<PersistedExportState> refused;
    {
        // The descriptor limit lasts only for this block. The checks below must open files again.
        testing::DescriptorLimit none(0);
        refused = read_export_state(store, state_file());
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to read export state: Too many open files");
    EXPECT_EQ(read_text(state_file()), "{}");
    EXPECT_TRUE(set_aside_files(state_file().parent_path()).empty());
}

TEST_F(ApprovalCommands, APoisonedWriterLockIsReported)
{
    // The test expects a throw inside with_lock to leave the writer lock poisoned. The next
    // writing command must then report that, not proceed.
    EXPECT_THROW((void)m_app.states.export_state.writer_lock.with_lock([](auto&) -> int { throw std::runtime_error("x"); }),
        std::runtime_error);
    auto reply = m_app.call("set_annotation_confirmed", { { "imageId", m_id }, { "confirmed", true } });
    EXPECT_EQ(reply.error(), "Export state lock was poisoned");
}

} // namespace
} // namespace velmora::exports
