/*
 * Tests reading photo metadata with ExifTool, from cleaning its JSON up to the read_exif and
 * read_exif_batch commands. sanitize_read_exif_metadata is checked directly. read_file_metadata
 * and read_batch_metadata are driven through two fakes: FakeExifTool hands out scripted replies by
 * call number and records each argument list, and ParallelExifTool answers in-process and measures
 * how many runs overlap. The later tests use the real ExifTool on generated JPEG, DNG and XMP
 * files, comparing one-shot processes with the long-lived server and going through a FakeApp's
 * local-file store by image id.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "local_files/image_ids.hpp"
#include "metadata/exiftool_server.hpp"
#include "metadata/read_metadata.hpp"
#include "support/photo_fixtures.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using testing::FakeApp;
using testing::FakeExifTool;
using testing::TempDir;

// Builds the text of one ExifTool JSON entry by adding the "SourceFile" key that batch reads use
// to map an entry back to its file; `tags` is taken by value, so the caller's object is left as it
// was.
std::string json_entry(std::filesystem::path const& source, Json tags)
{
    tags["SourceFile"] = source.native();
    return tags.dump();
}

// Joins entries that are already JSON text into an array without reparsing them, so a test can
// slip in entries that are not file objects at all, such as a bare number or an object with no
// "SourceFile".
std::string json_array(std::vector<std::string> const& entries)
{
    std::string out = "[";
    for (auto const& entry : entries)
        out += (out.size() > 1 ? "," : "") + entry;
    return out + "]";
}

// An array stands for its first element, which is returned unchanged when it is not an object (3
// from [3,4]). From an object the path, permission and date tags go, while FileSize and camera
// tags stay. Null, text and an empty array all give an empty object.
TEST(SanitizeMetadata, KeepsTagsAndDropsWhereTheFileLives)
{
    struct Case {
        char const* what;
        Json input;
        Json expected;
    };
    Case const cases[] = {
        { "empty array", Json::array(), Json::object() },
        { "array of one object", Json::parse(R"([{"SourceFile":"/a.jpg","FileName":"a.jpg","ISO":100}])"), Json::parse(R"({"ISO":100})") },
        { "object", Json::parse(R"({"Directory":"/p","FilePermissions":644,"FileInodeChangeDate":"x","FileAccessDate":"x","FileModifyDate":"x","FileSize":9,"Make":"X"})"),
            Json::parse(R"({"FileSize":9,"Make":"X"})") },
        { "array of a non-object", Json::parse("[3,4]"), 3 },
        { "null", nullptr, Json::object() },
        { "text", "x", Json::object() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sanitize_read_exif_metadata(c.input), c.expected);
    }
}

// The fake answers the three calls in turn by the number given with each reply: a JSON array
// becomes its one sanitized object, output that is not JSON becomes a parse error, and a failing
// status turns standard error, minus its line ending, into the error.
TEST(ReadFileMetadata, RunsJsonNumericOnThePrimaryAndReportsFailures)
{
    TempDir dir;
    FakeExifTool fake(dir.path());
    fake.reply({ .standard_output = R"([{"SourceFile":"/p/a b.jpg","FileName":"a b.jpg","ISO":100}])" }, 1);
    fake.reply({ .standard_output = "Error: not JSON" }, 2);
    fake.reply({ .standard_error = "Error: File format error - /p/a b.jpg\n", .status = 1 }, 3);
    auto process = fake.process();

    auto read = read_file_metadata(process, "/p/a b.jpg");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, Json::parse(R"({"ISO":100})"));
    // A single read sends "-json", "-n" and the path as one argument, space included, without the
    // "-q" that batch runs add.
    EXPECT_EQ(fake.calls()[0], (std::vector<std::string> { "-json", "-n", "/p/a b.jpg" }));

    auto garbage = read_file_metadata(process, "/p/a b.jpg");
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().starts_with("Failed to parse ExifTool output: ")) << garbage.error();

    auto failed = read_file_metadata(process, "/p/a b.jpg");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Error: File format error - /p/a b.jpg");
}

// Items 10, 20, 30 and 40 carry one sidecar each, so 41 primaries make 45 files. The first run
// takes 40 of them: IMG_0 to IMG_36 plus the sidecars of 10, 20 and 30. The second takes IMG_37 to
// IMG_40 and IMG_40.xmp.
TEST(ReadBatchMetadata, RunsFortyFilesAtATimePrimariesBeforeTheirSidecars)
{
    TempDir dir;
    FakeExifTool fake(dir.path());
    std::vector<BatchItem> items;
    for (int i = 0; i < 41; ++i) {
        BatchItem item { "id" + std::to_string(i), "/p/IMG_" + std::to_string(i) + ".jpg", {} };
        if (i % 10 == 0 && i > 0)
            item.sidecars.push_back("/p/IMG_" + std::to_string(i) + ".xmp");
        items.push_back(item);
    }
    auto process = fake.process();
    fake.reply({ .standard_output = "[]" });
    EXPECT_EQ(read_batch_metadata(process, items), Json::object());

    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u) << "41 primaries and 4 sidecars: 40 files, then 5";
    EXPECT_EQ(calls[0].size(), 3u + 40);
    EXPECT_EQ(calls[1].size(), 3u + 5);
    EXPECT_EQ((std::vector<std::string>(calls[0].begin(), calls[0].begin() + 4)), (std::vector<std::string> { "-json", "-n", "-q", "/p/IMG_0.jpg" }));
    // Paths start at index 3, so index 12 holds IMG_9 and 13 holds IMG_10, and IMG_10's sidecar
    // sits right behind its primary at 14.
    EXPECT_EQ(calls[0][12], "/p/IMG_9.jpg");
    EXPECT_EQ(calls[0][13], "/p/IMG_10.jpg");
    EXPECT_EQ(calls[0][14], "/p/IMG_10.xmp");
    EXPECT_EQ(calls[1], (std::vector<std::string> { "-json", "-n", "-q", "/p/IMG_37.jpg", "/p/IMG_38.jpg", "/p/IMG_39.jpg", "/p/IMG_40.jpg", "/p/IMG_40.xmp" }));
}

// Entries count only when their "SourceFile" names a file of the batch. "/p/elsewhere.jpg", the
// object with no source and the bare 17 leave no trace. 2.jpg, which ExifTool could not find, is
// simply absent.
TEST(ReadBatchMetadata, KeepsWhatEachRunCouldReadAndMergesSidecars)
{
    TempDir dir;
    FakeExifTool fake(dir.path());
    std::vector<BatchItem> items;
    for (int i = 0; i < 40; ++i)
        items.push_back({ "id" + std::to_string(i), "/p/" + std::to_string(i) + ".jpg", {} });
    // 39.jpg is the first run's last file; its sidecar opens the second run.
    items[39].sidecars.push_back("/p/39.xmp");
    items.push_back({ "id40", "/p/40.dng", {} });

    // Run 1 exits 1 (one file unreadable) but prints the others: they are kept.
    fake.reply({ .standard_output = json_array({
                     json_entry("/p/0.jpg", { { "ISO", 100 }, { "Rating", 1 }, { "FileSize", 10 }, { "MIMEType", "image/jpeg" } }),
                     json_entry("/p/1.jpg", { { "ISO", 200 } }),
                     json_entry("/p/elsewhere.jpg", { { "ISO", 300 } }),
                     R"({"ISO":400})",
                     "17",
                     json_entry("/p/39.jpg", { { "ISO", 39 }, { "FileName", "39.jpg" }, { "Rating", 2 } }),
                 }),
                   .standard_error = "Error: File not found - /p/2.jpg",
                   .status = 1 },
        1);
    // For id39 the sidecar's Rating 5 replaces the primary's 2, while its FileSize,
    // FileModifyDate, MIMEType and Directory are not merged. id0 shows that the primary's own
    // FileSize and MIMEType do stay.
    fake.reply({ .standard_output = json_array({
                     json_entry("/p/39.xmp", { { "Rating", 5 }, { "FileSize", 1 }, { "FileModifyDate", "x" }, { "MIMEType", "application/rdf+xml" }, { "Directory", "/p" } }),
                     json_entry("/p/40.dng", { { "ISO", 40 } }),
                 }) },
        2);
    auto process = fake.process();
    auto results = read_batch_metadata(process, items);
    EXPECT_EQ(results, Json::parse(R"({
        "id0": {"ISO":100,"Rating":1,"FileSize":10,"MIMEType":"image/jpeg"},
        "id1": {"ISO":200},
        "id39": {"ISO":39,"Rating":5},
        "id40": {"ISO":40}
    })")) << results.dump(1);
    // Only two calls are made: a run exiting with status 1 does not send any of its files again.
    EXPECT_EQ(fake.calls().size(), 2u);
}

// Each case makes run one fail in a different way. That run holds the 39 JPEGs and raw.dng. None
// of its output counts, not even raw.dng's ISO in the status 2 case, yet run two still reads
// raw.xmp.
TEST(ReadBatchMetadata, ARunThatFailsGivesNothingButTheOtherRunsStillCount)
{
    struct Case {
        char const* what;
        FakeExifTool::Reply first_run;
    };
    Case const cases[] = {
        { "garbage output", { .standard_output = "Error: garbage" } },
        { "JSON that is not an array", { .standard_output = R"({"SourceFile":"/p/raw.dng","ISO":1})" } },
        { "status other than 1", { .standard_output = R"([{"SourceFile":"/p/raw.dng","ISO":1}])", .status = 2 } },
        { "cannot be parsed with status 1", { .standard_output = "[{", .status = 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FakeExifTool fake(dir.path());
        std::vector<BatchItem> items;
        for (int i = 0; i < 39; ++i)
            items.push_back({ "id" + std::to_string(i), "/p/" + std::to_string(i) + ".jpg", {} });
        items.push_back({ "raw", "/p/raw.dng", { "/p/raw.xmp" } }); // the primary is file 40, its sidecar file 41
        fake.reply(c.first_run, 1);
        fake.reply({ .standard_output = json_array({ json_entry("/p/raw.xmp", { { "Rating", 4 }, { "FileModifyDate", "x" }, { "MIMEType", "application/rdf+xml" }, { "Directory", "/p" }, { "Label", "Red" } }) }) }, 2);
        auto process = fake.process();
        // The item whose primary went unread still appears. It holds only the sidecar's tags,
        // without its file facts and Directory.
        EXPECT_EQ(read_batch_metadata(process, items), Json::parse(R"({"raw":{"Label":"Red","Rating":4}})"));
    }
}

TEST(ReadBatchMetadata, MapsResultsBackThroughTheFilesRealBytes)
{
    TempDir dir;
    FakeExifTool fake(dir.path());
    // Byte 0xE9 followed by "." is not valid UTF-8, so the output cannot be parsed as it stands,
    // yet the result must still land under "id".
    std::filesystem::path const latin1 = std::string("/p/caf\xe9.jpg");
    // ExifTool echoes the bytes it was given; the output is made valid text before parsing.
    fake.reply({ .standard_output = std::string("[{\"SourceFile\":\"/p/caf\xe9.jpg\",\"ISO\":64}]") });
    auto process = fake.process();
    EXPECT_EQ(read_batch_metadata(process, { { "id", latin1, {} } }), Json::parse(R"({"id":{"ISO":64}})"));
    EXPECT_EQ(fake.calls()[0].back(), latin1.native()) << "the path goes to ExifTool unchanged";
}

// An ExifTool that answers in-process with one object per file ("Index": the file's place in its
// run), fails every run holding "/p/fail.jpg", and claims `parallel` runs at once.
class ParallelExifTool final : public ExifTool {
public:
    // `overlap`: the first two runs wait (boundedly) for each other.
    ParallelExifTool(std::size_t parallel, bool overlap) : m_parallel(parallel), m_overlap(overlap) {}

    // Records the arguments and the peak number of runs inside this section. With `m_overlap` set,
    // each of the first two runs waits, at most five seconds, until two have been seen at once. A
    // reader that runs them side by side ends the wait at once; one that runs them in turn only
    // loses the timeout. The reply has one object per file, with its place in the run as "Index"
    // and Rating 5 for ".xmp" or 1 otherwise. A run naming "/p/fail.jpg" exits 2 but still prints
    // every object.
    Result<ProcessOutput> run(std::vector<std::string> const& arguments, std::size_t) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_runs.push_back(arguments);
            ++m_running;
            m_most_at_once = std::max(m_most_at_once, m_running);
            m_changed.notify_all();
            // `m_runs` already holds this run, so sizes 1 and 2 mean the first two runs; later
            // runs never wait.
            if (m_runs.size() <= 2 && m_overlap)
                m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_most_at_once >= 2; });
            // Only runs that overlap inside this section raise the peak, which in practice means
            // the two waiting ones.
            --m_running;
        }
        ProcessOutput output;
        output.succeeded = true;
        output.exit_code = 0;
        Json array = Json::array();
        for (std::size_t i = 3; i < arguments.size(); ++i) {
            // The failure is reported, but the output keeps every object, so the reader itself
            // must drop a failed run's objects for the retry test to pass.
            if (arguments[i] == "/p/fail.jpg") {
                output.succeeded = false;
                output.exit_code = 2;
            }
            array.push_back({ { "SourceFile", arguments[i] }, { "Index", i - 3 }, { "Rating", arguments[i].ends_with(".xmp") ? 5 : 1 } });
        }
        output.standard_output = array.dump();
        return output;
    }
    std::size_t parallel_runs() const override { return m_parallel; }

    std::vector<std::vector<std::string>> runs()
    {
        std::scoped_lock lock(m_mutex);
        return m_runs;
    }
    std::size_t most_at_once()
    {
        std::scoped_lock lock(m_mutex);
        return m_most_at_once;
    }

private:
    std::size_t const m_parallel;
    bool const m_overlap;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<std::string>> m_runs;
    std::size_t m_running = 0;
    // The highest value `m_running` has reached.
    std::size_t m_most_at_once = 0;
};

// The expected sizes fit one pattern. The number of 40-file runs a lone process would need is
// raised to a multiple of the pool size, but never past the number of files, and the files are
// then split as evenly as possible. So 100 files give four runs of 25, 45 give 23 and 22, 3 give 2
// and 1, and 1 stays one run.
TEST(ReadBatchMetadata, APoolSharesEachBatchEvenlyAndKeepsTheInputOrder)
{
    struct Case {
        std::size_t primaries;
        std::size_t sidecar_every; // every n-th primary has a sidecar; 0: none
        std::vector<std::size_t> run_sizes; // with a pool of two
    };
    Case const cases[] = {
        { 41, 10, { 23, 22 } }, // 45 files: one run more than a lone process would make
        { 3, 0, { 2, 1 } },
        { 1, 0, { 1 } },
        { 100, 0, { 25, 25, 25, 25 } }, // three runs of 40 become four, so both processes stay busy
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.primaries);
        std::vector<BatchItem> items;
        std::vector<std::string> files;
        for (std::size_t i = 0; i < c.primaries; ++i) {
            items.push_back({ "id" + std::to_string(i), "/p/IMG_" + std::to_string(i) + ".jpg", {} });
            files.push_back(items.back().primary.native());
            // With `sidecar_every` 10, primaries 9, 19, 29 and 39 get a sidecar: 41 primaries make
            // 45 files.
            if (c.sidecar_every > 0 && i % c.sidecar_every == c.sidecar_every - 1) {
                items.back().sidecars.push_back("/p/IMG_" + std::to_string(i) + ".xmp");
                files.push_back(items.back().sidecars.back().native());
            }
        }
        ParallelExifTool alone(1, false);
        // The first two runs wait for each other, so a pool that really runs them side by side is seen doing so.
        ParallelExifTool pool(2, c.run_sizes.size() > 1);
        auto one_by_one = read_batch_metadata(alone, items);
        auto side_by_side = read_batch_metadata(pool, items);

        std::vector<std::size_t> sizes;
        std::vector<std::string> sent;
        for (auto const& run : pool.runs()) {
            EXPECT_EQ((std::vector<std::string>(run.begin(), run.begin() + 3)), (std::vector<std::string> { "-json", "-n", "-q" }));
            sizes.push_back(run.size() - 3);
        }
        // Threads may record runs in any order, so the sizes are compared largest first.
        std::ranges::sort(sizes, std::greater<>());
        EXPECT_EQ(sizes, c.run_sizes);
        // The runs cover the files in input order: each run starts where another one ended.
        std::vector<std::string> covered;
        // Each file that opens some run pulls in that run's whole list. The result equals `files`
        // only if the runs are contiguous slices in input order, with no file left out or
        // repeated.
        for (auto const& file : files) {
            for (auto const& run : pool.runs()) {
                if (run[3] == file)
                    covered.insert(covered.end(), run.begin() + 3, run.end());
            }
        }
        EXPECT_EQ(covered, files);
        // With two or more runs the pool must have been seen running two at once; with one run the
        // peak is 1.
        EXPECT_EQ(pool.most_at_once(), std::min<std::size_t>(2, c.run_sizes.size()));
        EXPECT_EQ(alone.most_at_once(), 1u);
        EXPECT_EQ(side_by_side.size(), c.primaries);
        // The replies differ only in "Index" (a file's place in its run), which is dropped here:
        // everything else, sidecar merges included, is what runs one after another give.
        for (auto* results : { &one_by_one, &side_by_side }) {
            for (auto& [id, tags] : results->items())
                tags.erase("Index");
        }
        EXPECT_EQ(side_by_side.dump(), one_by_one.dump());
    }
}

TEST(ReadBatchMetadata, ARunThatFailsIsReadAgainAFileAtATimeSoOnlyTheFileAtFaultIsLeftOut)
{
    std::vector<BatchItem> items;
    for (int i = 0; i < 4; ++i)
        items.push_back({ "id" + std::to_string(i), "/p/" + std::to_string(i) + ".jpg", {} });
    items[3].primary = "/p/fail.jpg";
    ParallelExifTool pool(2, true);
    auto results = read_batch_metadata(pool, items);
    EXPECT_EQ(results, Json::parse(R"({"id0":{"Index":0,"Rating":1},"id1":{"Index":1,"Rating":1},"id2":{"Index":0,"Rating":1}})"));
    std::vector<std::vector<std::string>> alone;
    for (auto const& run : pool.runs()) {
        // A run of size 4 is the three options plus a single file, that is, a file read on its
        // own.
        if (run.size() == 4)
            alone.push_back(run);
    }
    std::ranges::sort(alone);
    EXPECT_EQ(alone, (std::vector<std::vector<std::string>> { { "-json", "-n", "-q", "/p/2.jpg" }, { "-json", "-n", "-q", "/p/fail.jpg" } }))
        << "only the files of the run that failed are read again";
}

// Twelve copies of one tagged JPEG, every third with a copy of one sidecar, are read once by
// one-shot processes and once by the long-lived server, and the two dumps must match byte for
// byte.
TEST(ReadBatchMetadata, ThePoolOfLongLivedProcessesReadsExactlyWhatOneShotRunsRead)
{
    TempDir dir;
    std::vector<BatchItem> items;
    // Names that must reach ExifTool unchanged: a leading "-", a "%", a line break.
    std::vector<std::string> names { "-dash.jpg", "100%.jpg", "two\nlines.jpg" };
    for (int i = 0; i < 9; ++i)
        names.push_back("IMG_" + std::to_string(i) + ".jpg");
    // One tagged photo and one sidecar, copied: every copy is read in full all the same.
    testing::make_jpeg(dir / "model.jpg", 16, 16);
    testing::tag_file(dir / "model.jpg", { "-IPTC:Headline=Harbour", "-XMP-dc:Subject=港" });
    testing::make_sidecar(dir / "model.xmp", { "-XMP-xmp:Rating=3" });
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::filesystem::copy_file(dir / "model.jpg", dir / names[i]);
        BatchItem item { "id" + std::to_string(i), dir / names[i], {} };
        // Items 0, 3, 6 and 9 get a sidecar. So id3 reads Rating 3 from its sidecar, while id2,
        // the name with a line break, has none.
        if (i % 3 == 0) {
            item.sidecars.push_back(dir / ("side" + std::to_string(i) + ".xmp"));
            std::filesystem::copy_file(dir / "model.xmp", item.sidecars.back());
        }
        items.push_back(item);
    }
    RunningChildren children;
    ExifToolServer server(testing::real_exiftool(), {}, children);
    ExifToolProcess one_shot(testing::real_exiftool(), children);
    // With only one run at a time, the pooled path would not be exercised.
    ASSERT_GT(server.parallel_runs(), 1u);
    auto expected = read_batch_metadata(one_shot, items);
    // Every item is read by the reference, so a name that went astray fails here, before the
    // comparison.
    ASSERT_EQ(expected.size(), items.size());
    auto pooled = read_batch_metadata(server, items);
    EXPECT_EQ(pooled.dump(), expected.dump());
    EXPECT_EQ(pooled["id3"]["Rating"], 3);
    EXPECT_EQ(pooled["id2"]["Headline"], "Harbour");
    EXPECT_EQ(pooled["id2"]["Subject"], "港");
}

// ---- through the commands, with the real ExifTool --------------------------------------------

struct Library {
    TempDir dir;
    FakeApp app;

    // Registers a primary under its canonical path, which requires the file to exist, pairs the
    // companions with it and returns the image id. Any failure throws, so the test stops at setup.
    std::string add(std::filesystem::path const& primary, std::vector<std::filesystem::path> const& companions = {})
    {
        auto& store = app.states.local_files;
        auto id = local_files::register_primary_path(store, std::filesystem::canonical(primary));
        if (!id || !local_files::register_paired(store, *id, companions))
            throw std::runtime_error("registration failed");
        return *id;
    }
};

// Three items cover a plain JPEG, a JPEG with an XMP sidecar, and a DNG whose title lives only in
// its sidecar. Both commands are checked on them, then again after one file is deleted.
TEST(ReadExifCommands, ReadOneFileAndBatchesWithSidecarsFromRealFiles)
{
    Library library;
    auto const& dir = library.dir;
    testing::make_jpeg(dir / "a.jpg");
    testing::tag_file(dir / "a.jpg", { "-IPTC:Headline=Harbour at dawn", "-XMP-xmp:Rating=2", "-EXIF:ISO=200", "-XMP-dc:Subject=船" });
    testing::make_jpeg(dir / "b.jpg");
    testing::tag_file(dir / "b.jpg", { "-XMP-xmp:Rating=1", "-EXIF:Make=Velmora" });
    testing::make_sidecar(dir / "b.xmp", { "-XMP-xmp:Rating=5", "-XMP-xmp:Label=Green" });
    testing::make_dng(dir / "c.dng", "");
    testing::make_sidecar(dir / "c.xmp", { "-XMP-dc:Title=Only in the sidecar" });

    auto a = library.add(dir / "a.jpg");
    auto b = library.add(dir / "b.jpg", { dir / "b.xmp" });
    auto c = library.add(dir / "c.dng", { dir / "c.xmp" });

    auto single = library.app.call("read_exif", { { "imageId", a } });
    ASSERT_TRUE(single) << single.error();
    EXPECT_EQ((*single)["Headline"], "Harbour at dawn");
    EXPECT_EQ((*single)["ISO"], 200) << "-n keeps numbers as numbers";
    EXPECT_EQ((*single)["Subject"], "船");
    EXPECT_EQ((*single)["MIMEType"], "image/jpeg");
    // None of the tags telling where the file lives or when it was touched reach the caller.
    for (auto key : { "SourceFile", "Directory", "FileName", "FilePermissions", "FileModifyDate", "FileAccessDate", "FileInodeChangeDate" })
        EXPECT_FALSE(single->contains(key)) << key;

    // The unknown id is skipped without an error, so three of the four ids come back.
    auto batch = library.app.call("read_exif_batch", { { "imageIds", { a, "not-an-id", b, c } } });
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(batch->size(), 3u);
    EXPECT_EQ((*batch)[a]["Headline"], "Harbour at dawn");
    EXPECT_EQ((*batch)[b]["Rating"], 5) << "the sidecar's rating wins";
    EXPECT_EQ((*batch)[b]["Label"], "Green");
    EXPECT_EQ((*batch)[b]["Make"], "Velmora");
    EXPECT_EQ((*batch)[b]["MIMEType"], "image/jpeg") << "the sidecar's own file facts never replace the image's";
    EXPECT_EQ((*batch)[c]["Title"], "Only in the sidecar");
    // The title comes from the sidecar, while the MIME type stays the DNG's.
    EXPECT_EQ((*batch)[c]["MIMEType"], "image/x-adobe-dng");

    // One file gone: ExifTool exits 1 but the others are still read.
    std::filesystem::remove(dir / "a.jpg");
    auto partial = library.app.call("read_exif_batch", { { "imageIds", { a, b } } });
    ASSERT_TRUE(partial) << partial.error();
    EXPECT_FALSE(partial->contains(a));
    EXPECT_EQ((*partial)[b]["Rating"], 5);

    auto missing = library.app.call("read_exif", { { "imageId", a } });
    ASSERT_FALSE(missing);
    // The error for the deleted file names it by file name only, not by its full path.
    EXPECT_EQ(missing.error(), "a.jpg: No such file or directory");
}

// An unknown id fails read_exif, but read_exif_batch then succeeds with an empty object, as it
// does for an empty list. Wrong types and missing keys fail with the messages shown.
TEST(ReadExifCommands, ArgumentAndLookupErrors)
{
    Library library;
    struct Case {
        char const* command;
        Json args;
        std::string expected; // empty: succeeds with {}
    };
    Case const cases[] = {
        { "read_exif", { { "imageId", "unknown" } }, "Unknown image id" },
        { "read_exif", { { "imageId", 5 } }, "invalid args `imageId` for command `read_exif`: invalid type: integer `5`, expected a string" },
        { "read_exif_batch", Json::object(), "invalid args `imageIds` for command `read_exif_batch`: command read_exif_batch missing required key imageIds" },
        { "read_exif_batch", { { "imageIds", { "unknown", "also-unknown" } } }, "" },
        { "read_exif_batch", { { "imageIds", Json::array() } }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command + (" " + c.args.dump()));
        auto result = library.app.call(c.command, c.args);
        if (c.expected.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, Json::object());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.expected);
        }
    }
}

} // namespace
} // namespace velmora::metadata
