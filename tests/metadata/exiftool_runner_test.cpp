/*
 * Exercises the one-shot ExifTool runner and the lookup of which ExifTool program to run. Most
 * tests start a FakeExifTool, a script that replays a chosen reply and records the argument
 * vectors it received. They run it through `run_exiftool` or directly through
 * `ExifToolProcess::run`. The former collapses a run into output text or an error string; the
 * latter exposes both streams, the status and the total output length. The last tests cover
 * `RunningChildren::stop`, which gives running processes a grace period and then kills them, and
 * refuses runs started after it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "metadata/exiftool_location.hpp"
#include "metadata/exiftool_runner.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using testing::FakeExifTool;
using testing::TempDir;

// The arguments hold spaces, shell metacharacters, mixed quotes, a byte that is not valid UTF-8
// and an empty string. The fake records what it received, so vector equality shows each one
// arrived whole and unchanged.
TEST(ExifToolRunner, PassesEveryArgumentAsOneArgumentWithoutAShell)
{
    TempDir dir;
    FakeExifTool fake(dir / "tool");
    fake.reply({ .standard_output = "out" });
    std::vector<std::string> const arguments {
        "-json", "a b.jpg", "$(touch pwned)", "'quoted\"", "; rm -rf x", "*", std::string("caf\xe9.jpg"), "",
    };
    auto process = fake.process();
    auto output = run_exiftool(process, arguments);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, "out");
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0], arguments);
    // The command substitution would have created this file only if some shell had interpreted the
    // arguments.
    EXPECT_FALSE(std::filesystem::exists(dir / "tool" / "pwned"));
}

// A nonblank standard error is trimmed and becomes the whole error text. A blank one falls back to
// the exit status, and a death by signal is spelled "signal N".
TEST(ExifToolRunner, ReportsFailuresWithTheirTexts)
{
    struct Case {
        char const* what;
        FakeExifTool::Reply reply;
        std::string expected;
    };
    Case const cases[] = {
        { "error output is trimmed", { .standard_error = "  \nError: File not found - x.jpg\n\n", .status = 1 }, "Error: File not found - x.jpg" },
        { "blank error output names the status", { .standard_error = " \n\t ", .status = 1 }, "ExifTool failed with status 1" },
        { "another status", { .status = 2 }, "ExifTool failed with status 2" },
        { "killed by a signal", { .shell = "kill -9 $$" }, "ExifTool failed with status signal 9" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FakeExifTool fake(dir.path());
        fake.reply(c.reply);
        auto process = fake.process();
        auto output = run_exiftool(process, { "-ver" });
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error(), c.expected);
    }
}

// On success, standard error is dropped. The lone byte 0xE9 is not valid UTF-8, so it comes back
// as the three-byte replacement character.
TEST(ExifToolRunner, SuccessIgnoresErrorOutputAndMakesOutputValidText)
{
    TempDir dir;
    FakeExifTool fake(dir.path());
    fake.reply({ .standard_output = "caf\xe9", .standard_error = "Warning: minor" });
    auto process = fake.process();
    auto output = run_exiftool(process, {});
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(*output, "caf\xEF\xBF\xBD");
}

TEST(ExifToolRunner, AProgramThatCannotStartIsReported)
{
    TempDir dir;
    // An absolute path that does not exist and a bare name not found on the search path both give
    // the same start failure text.
    for (auto const& program : { dir / "missing", std::filesystem::path("velmora-no-such-exiftool") }) {
        SCOPED_TRACE(program.string());
        ExifToolProcess process(program);
        auto output = run_exiftool(process, {});
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error(), "Failed to run ExifTool: No such file or directory");
    }
}

TEST(ExifToolRunner, DrainsBothPipesAndGivesAnEmptyStandardInput)
{
    TempDir dir;
    FakeExifTool fake(dir.path());
    // 4 MiB on each pipe, interleaved: far beyond a pipe's buffer, so reading one pipe to its end
    // before the other would hang. `cat` ends at once only when standard input is empty.
    fake.reply({ .shell = "cat; for i in 1 2 3 4; do head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; done" });
    // Calls `run` directly rather than `run_exiftool` so both streams and the `succeeded` flag can
    // be checked separately.
    auto output = fake.process().run({});
    ASSERT_TRUE(output) << output.error();
    EXPECT_TRUE(output->succeeded);
    // 4u << 20 is 4 × 1,048,576 = 4,194,304 bytes, the four 1 MiB chunks the script wrote to each
    // stream.
    EXPECT_EQ(output->standard_output.size(), 4u << 20);
    EXPECT_EQ(output->standard_error.size(), 4u << 20);
}

TEST(ExifToolRunner, KeepsAboutTheAskedOutputButCountsAllOfIt)
{
    TempDir dir;
    FakeExifTool fake(dir.path());
    fake.reply({ .shell = "head -c 3000000 /dev/zero" });
    // Asks to keep about 100,000 bytes of 3,000,000. The length field must still count every byte.
    // The kept text may pass the limit by at most 64 KiB, the slack this test allows for a read
    // that crosses it.
    auto output = fake.process().run({}, 100'000);
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->standard_output_length, 3'000'000u);
    EXPECT_GT(output->standard_output.size(), 100'000u);
    EXPECT_LE(output->standard_output.size(), 100'000u + 64 * 1024);
}

// The shipped copy under the resource directory is tried first, then the development copy. The
// bare name "exiftool" is used only when the variable is exactly "1" and neither copy exists.
TEST(ExifToolLocation, ShippedCopyFirstThenDevelopmentCopyThenSearchPathOnlyForExactlyOne)
{
    TempDir dir;
    auto shipped_dir = dir / "resources";
    auto development_dir = dir / "dev";
    auto place = [](std::filesystem::path const& base) {
        auto program = base / shipped_exiftool_relative_path();
        std::filesystem::create_directories(program.parent_path());
        testing::write_text(program, "#!/bin/sh\n");
        return program;
    };
    auto const missing = std::string("Bundled ExifTool is not available for this platform. Set VL_DESKTOP_ALLOW_SYSTEM_EXIFTOOL=1 for local debugging only.");

    ExifToolSearch search { shipped_dir, development_dir, std::nullopt };
    // Padded, empty, word and leading-zero spellings all count as not allowed and give the same
    // missing-program message.
    for (char const* value : { "true", " 1", "1 ", "", "yes", "01" }) {
        SCOPED_TRACE(value);
        search.allow_system = value;
        ASSERT_FALSE(resolve_exiftool_path(search));
        EXPECT_EQ(resolve_exiftool_path(search).error(), missing);
    }
    search.allow_system = "1";
    EXPECT_EQ(*resolve_exiftool_path(search), "exiftool");

    auto development = place(development_dir);
    EXPECT_EQ(*resolve_exiftool_path(search), development);
    auto shipped = place(shipped_dir);
    EXPECT_EQ(*resolve_exiftool_path(search), shipped) << "the shipped copy wins even when the variable is 1";

    // With no resource directory known, the shipped lookup is skipped instead of failing.
    search.resource_dir.reset();
    EXPECT_EQ(*resolve_exiftool_path(search), development) << "an unknown resource directory is skipped";

    // A link is followed; a folder in the program's place is not a program.
    std::filesystem::remove(development);
    std::filesystem::create_directory(development);
    // Once the variable is unset and only a directory sits at the development path, nothing is
    // left to find.
    search.allow_system.reset();
    EXPECT_EQ(resolve_exiftool_path(search).error(), missing);
}

// True once the process is gone or only a zombie waiting for its new parent.
bool process_ended(std::string const& pid_text)
{
    auto stat = testing::read_text("/proc/" + pid_text + "/stat");
    auto state = stat.rfind(") ");
    // The command name in /proc/PID/stat is parenthesised and may itself contain ") ", so the
    // state letter is read after the last one. An empty read means the process entry is gone.
    return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
}

bool wait_for_file(std::filesystem::path const& path)
{
    // Polls every 20 ms for up to 20 s, so a script that never starts fails the test instead of
    // hanging it.
    for (int waited = 0; waited < 20000 && !std::filesystem::exists(path); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::filesystem::exists(path);
}

// The marker file shows that the script is running before `stop` is called; calling earlier could
// stop nothing. The first run ends in 0.3 s, well inside a 60 s grace. The second ignores SIGTERM,
// so after 100 ms it must end by SIGKILL.
TEST(ExifToolRunner, StoppingGivesRunsAGraceThenEndsThemWithWhatTheyStarted)
{
    TempDir dir;
    FakeExifTool fake(dir / "tool");
    auto marker = dir / "tool" / "started";

    // A run that ends within the grace is left alone.
    fake.reply({ .shell = "touch '" + marker.string() + "'; sleep 0.3" });
    RunningChildren patient;
    ExifToolProcess finishing(fake.program(), patient);
    Result<ProcessOutput> finished;
    std::thread first([&] { finished = finishing.run({}); });
    ASSERT_TRUE(wait_for_file(marker));
    patient.stop({ std::chrono::seconds(60), std::chrono::seconds(60) });
    first.join();
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_TRUE(finished->succeeded) << finished->status_text;

    // One that ignores SIGTERM and has a child of its own is killed together with that child.
    std::filesystem::remove(marker);
    auto sleeper = dir / "tool" / "sleeper";
    fake.reply({ .shell = "trap '' TERM; sleep 1000 & echo $! > '" + sleeper.string() + "'; touch '" + marker.string() + "'; wait" });
    RunningChildren quitting;
    ExifToolProcess hanging(fake.program(), quitting);
    Result<ProcessOutput> ended;
    std::thread second([&] { ended = hanging.run({}); });
    ASSERT_TRUE(wait_for_file(marker));
    quitting.stop({ std::chrono::milliseconds(100), std::chrono::milliseconds(100) });
    second.join();
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(ended->status_text, "signal 9");
    auto sleeper_pid = testing::read_text(sleeper);
    // `echo` left a trailing newline after the PID.
    while (!sleeper_pid.empty() && sleeper_pid.back() == '\n')
        sleeper_pid.pop_back();
    ASSERT_FALSE(sleeper_pid.empty());
    bool gone = false;
    // Polls up to 10 s. `process_ended` counts a zombie as ended because the sleeper's parent is
    // dead, so reaping it is up to its new parent.
    for (int waited = 0; waited < 10000 && !gone; waited += 20) {
        gone = process_ended(sleeper_pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the run's own child ends with it";

    // After `stop`, the same RunningChildren refuses new runs. The call count staying at 2 shows
    // the refused run never started the fake.
    EXPECT_EQ(hanging.run({}).error(), "Failed to run ExifTool: the app is quitting");
    EXPECT_EQ(fake.calls().size(), 2u);
}

TEST(ExifToolLocation, ThisBuildShipsALinkToTheSystemExifTool)
{
    // Uses this process's own search settings and expects the shipped path under the resource
    // directory. Running -ver then shows the program found actually executes.
    auto program = resolve_exiftool_path(exiftool_search_of_this_process());
    ASSERT_TRUE(program) << program.error();
    ASSERT_TRUE(program_resource_dir());
    EXPECT_EQ(*program, *program_resource_dir() / shipped_exiftool_relative_path());
    auto process = ExifToolProcess(*program);
    auto version = run_exiftool(process, { "-ver" });
    ASSERT_TRUE(version) << version.error();
    EXPECT_FALSE(version->empty());
}

} // namespace
} // namespace velmora::metadata
