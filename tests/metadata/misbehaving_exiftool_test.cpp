// ExifTool misbehaving in the ways a broken install, a full disk or a killed write make it: a
// program that prints for ever, one that says it is ready without having done the work, one that
// hangs, and the temporary file a killed write leaves beside a photo. Each fake is a small script
// made by the test; the leftover is made by hand beside a real photo for the real ExifTool. (The
// hung copy into an export is in the export tests.)
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "metadata/exiftool_server.hpp"
#include "metadata/write_metadata.hpp"
#include "support/end_exiftool_at_exit.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A script speaking the long-running protocol: after the request's arguments, it runs `answer`
// with the request number in $id (and the argument after "-o", if any, in $output), then reports
// status 0 as ExifTool does.
std::filesystem::path stay_open_fake(std::filesystem::path const& folder, std::string const& name, std::string const& answer)
{
    auto script = folder / name;
    std::ofstream(script) << "#!/bin/bash\n"
                             "while IFS= read -r line; do\n"
                             "  case \"$line\" in\n"
                             "    -execute*) id=${line#-execute}\n"
                          << answer
                          << "\n      printf '{done%s 0}\\n' \"$id\" >&2;;\n"
                             "    *) [ \"$previous\" = -o ] && output=$line;;\n"
                             "  esac\n"
                             "  previous=$line\n"
                             "done\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

WriteMetadataInput caption_input()
{
    auto input = parse_write_metadata_input(Json { { "imageId", "x" }, { "language", "en" }, { "caption", "Harbour" } });
    if (!input)
        throw std::runtime_error(input.error());
    return *input;
}

TEST(MisbehavingExifTool, AFloodIsCutOffAtTheOutputLimitAndTheProcessEnds)
{
    TempDir dir;
    // 200 MiB, then silence: without a limit the whole flood is kept, then the answer limit ends it.
    auto flood = "      head -c 209715200 /dev/zero; sleep 100";
    RunningChildren children;
    ExifToolServer server(stay_open_fake(dir.path(), "flood", flood), { .processes = 1, .answer_limit = 20s }, children);
    auto started = std::chrono::steady_clock::now();
    auto served = server.run({ "-json", "a.jpg" });
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error(), "ExifTool printed more than 128 MiB for one request; it was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_TRUE(server.process_ids().empty()) << "the flooding process is gone";

    // The same for a one-shot run (an argument the long-running protocol cannot carry).
    testing::FakeExifTool one_shot(dir / "one-shot");
    one_shot.reply({ .shell = "head -c 209715200 /dev/zero" });
    auto process = one_shot.process();
    auto ran = process.run({ "-json", "a.jpg" });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "ExifTool printed more than 128 MiB for one request; it was stopped");
}

TEST(MisbehavingExifTool, AWriteCountsOnlyWhenExifToolSaysTheFilesWereUpdated)
{
    TempDir dir;
    struct Case {
        char const* what;
        std::string answer; // what the fake prints before its ready marker
        bool writes_file;   // whether the fake makes the file it was asked for
        std::optional<std::string> error;
    };
    Case const cases[] = {
        { "garbage, then ready", "~~~ \\x01 not a summary ~~~", true, "ExifTool did not confirm that the files were updated: ~~~ \x01 not a summary ~~~" },
        { "nothing at all", "", true, "ExifTool did not confirm that the files were updated" },
        { "the file left unchanged", "    1 image files unchanged", true, "ExifTool did not confirm that the files were updated: 1 image files unchanged" },
        { "the summary of a rewrite in place", "    1 image files updated", true, "ExifTool did not confirm that the files were updated: 1 image files updated" },
        { "the summary without the new file", "    1 image files created", false, "Cannot write a.jpg: No such file or directory" },
        { "the summary", "    1 image files created", true, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testing::write_text(dir / "a.jpg", "old");
        RunningChildren children;
        std::string answer = c.writes_file ? "      printf new > \"$output\"\n" : "";
        answer += "      printf '%b\\n{ready%s}\\n' '" + c.answer + "' \"$id\"";
        ExifToolServer server(stay_open_fake(dir.path(), "liar", answer), { .processes = 1 }, children);
        auto written = write_metadata(server, caption_input(), { dir / "a.jpg" });
        if (c.error) {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error(), *c.error);
            EXPECT_EQ(testing::read_bytes(dir / "a.jpg"), "old");
        } else {
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(written->written_fields, (std::vector<std::string> { "caption", "language" }));
            EXPECT_EQ(testing::read_bytes(dir / "a.jpg"), "new");
        }
        EXPECT_FALSE(std::filesystem::exists(exiftool_temporary_of(dir / "a.jpg"))) << "nothing is left beside the photo";
    }
}

TEST(MisbehavingExifTool, ALeftoverTemporaryFileOfAKilledWriteNoLongerBlocksThePhoto)
{
    TempDir dir;
    auto photo = dir / "IMG_1.jpg";
    testing::make_jpeg(photo);
    auto leftover = exiftool_temporary_of(photo);
    EXPECT_EQ(leftover, dir / "IMG_1.jpg_exiftool_tmp");
    testing::write_text(leftover, "half a photo");
    RunningChildren children;
    ExifToolServer server(testing::real_exiftool(), { .processes = 1 }, children);
    auto written = write_metadata(server, caption_input(), { photo });
    ASSERT_TRUE(written) << written.error();
    EXPECT_FALSE(std::filesystem::exists(leftover));
    auto caption = testing::run_tool(testing::real_exiftool(), { "-s3", "-IPTC:Caption-Abstract", photo.native() });
    EXPECT_EQ(caption, "Harbour\n");
}

// Until `done` holds; a broken claim fails the test instead of hanging it.
void wait_until(std::function<bool()> const& done)
{
    for (int tries = 0; tries < 60'000 && !done(); ++tries)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(done());
}

// A write of a photo waits for the write of it before, and the new file that one is making beside
// it is left alone meanwhile; then the waiting write removes what the other left and goes on.
TEST(MisbehavingExifTool, ALeftoverOfAWriteOfOursStillRunningIsLeftAlone)
{
    TempDir dir;
    auto photo = dir / "IMG_2.jpg";
    testing::make_jpeg(photo);
    auto& writes = WritesInProgress::of_this_program();
    RunningChildren children;
    ExifToolServer server(testing::real_exiftool(), { .processes = 1 }, children);
    std::optional<Result<WriteMetadataResult>> waited;
    std::jthread second;
    {
        auto running = writes.claim({ photo });
        testing::write_text(exiftool_temporary_of(photo), "being written");
        second = std::jthread([&] { waited = write_metadata(server, caption_input(), { photo }); });
        wait_until([&] { return writes.claims_on(photo) == 2; });
        EXPECT_TRUE(std::filesystem::exists(exiftool_temporary_of(photo)));
        // The running write is killed: its new file stays behind.
    }
    second.join();
    ASSERT_TRUE(waited.has_value());
    ASSERT_TRUE(*waited) << waited->error();
    EXPECT_FALSE(std::filesystem::exists(exiftool_temporary_of(photo)));
    EXPECT_EQ(testing::run_tool(testing::real_exiftool(), { "-s3", "-IPTC:Caption-Abstract", photo.native() }), "Harbour\n");
}

// Writes take turns per photo in the order they came; a write of another photo waits for none.
TEST(WritesInProgress, WritesOfAPhotoTakeTurnsInTheOrderTheyCame)
{
    WritesInProgress writes;
    std::filesystem::path const a = "/photos/a.jpg";
    std::filesystem::path const b = "/photos/b.jpg";
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::scoped_lock lock(mutex);
        order.push_back(std::move(what));
    };
    auto noted = [&](std::string const& what) {
        std::scoped_lock lock(mutex);
        return std::ranges::find(order, what) != order.end();
    };
    std::promise<void> end_first;
    std::jthread first([&, ended = end_first.get_future()] {
        auto claim = writes.claim({ a });
        note("first");
        ended.wait();
        note("first ends");
    });
    wait_until([&] { return noted("first"); });
    std::jthread second([&] {
        auto claim = writes.claim({ a, b });
        note("second");
    });
    wait_until([&] { return writes.claims_on(a) == 2; });
    std::jthread third([&] {
        auto claim = writes.claim({ b, b });
        note("third");
    });
    wait_until([&] { return writes.claims_on(b) == 2; });
    {
        auto other = writes.claim({ "/photos/c.jpg" });
        note("another photo");
    }
    end_first.set_value();
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(order, (std::vector<std::string> { "first", "another photo", "first ends", "second", "third" }));
    EXPECT_EQ(writes.claims_on(a) + writes.claims_on(b), 0u);
}

} // namespace
} // namespace velmora::metadata
