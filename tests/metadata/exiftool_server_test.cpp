#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include "metadata/exiftool_server.hpp"
#include "metadata/read_metadata.hpp"
#include "support/end_exiftool_at_exit.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using testing::TempDir;

// A stand-in speaking the long-running protocol: answers each "-executeN" with its own id, dies
// by SIGKILL when the request holds "die", and hangs when it holds "hang".
std::filesystem::path make_stand_in(std::filesystem::path const& folder)
{
    // The `die` and `hang` flags apply only to the next -execute, which resets them after
    // answering.
    auto script = folder / "stay-open";
    std::ofstream(script) << R"(#!/bin/bash
while IFS= read -r line; do
  case "$line" in
    -execute*) id=${line#-execute}
      if [ "$die" = 1 ]; then printf 'partial\n'; kill -9 $$; fi
      if [ "$hang" = 1 ]; then sleep 100; fi
      printf 'from %s\n{ready%s}\n' "$$" "$id"; printf 'warning\n{done%s 0}\n' "$id" >&2
      die=0; hang=0;;
    die) die=1;;
    hang) hang=1;;
  esac
done
)";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// Whether `pid` still runs (a zombie waiting to be reaped counts as ended).
bool runs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto state = text.rfind(") ");
    // An unreadable stat file leaves `text` empty, `rfind` returns npos, and the process counts as
    // ended.
    return state != std::string::npos && text[state + 2] != 'Z';
}

void wait_until_ended(pid_t pid)
{
    // There is no deadline here, so a process that never ends stalls the test.
    while (runs(pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The photo name holds a non-UTF-8 byte, a space and a percent sequence. The requests include a
// missing file and an unknown option, so failure answers must match field by field too.
TEST(ExifToolServer, AnswersExactlyAsAOneShotRun)
{
    TempDir dir;
    auto photo = dir / std::string("caf\xe9 -%d.jpg");
    testing::make_jpeg(photo);
    testing::tag_file(photo, { "-IPTC:Headline=Hello", "-XMP-dc:Subject=a", "-XMP-dc:Subject=b" });
    std::filesystem::copy_file(photo, dir / "one.jpg");
    std::filesystem::copy_file(photo, dir / "two.jpg");
    std::vector<std::vector<std::string>> const requests {
        { "-json", "-n", photo.native() },
        { "-json", "-n", "-q", photo.native(), (dir / "missing.jpg").native() },
        { "-json", "-n", (dir / "missing.jpg").native() },
        { "-Caption-Abstract=x", "-unknownoption" },
        { "-ver" },
    };
    RunningChildren children;
    ExifToolServer server(testing::real_exiftool(), {}, children);
    ExifToolProcess one_shot(testing::real_exiftool(), children);
    for (auto const& request : requests) {
        SCOPED_TRACE(request.back());
        auto expected = one_shot.run(request);
        auto got = server.run(request);
        // The server and the one-shot runner share one RunningChildren, so both go through the
        // same child bookkeeping.
        ASSERT_TRUE(expected && got);
        EXPECT_EQ(got->standard_output, expected->standard_output);
        EXPECT_EQ(got->standard_error, expected->standard_error);
        EXPECT_EQ(got->status_text, expected->status_text);
        EXPECT_EQ(got->exit_code, expected->exit_code);
        EXPECT_EQ(got->succeeded, expected->succeeded);
        EXPECT_EQ(got->standard_output_length, expected->standard_output_length);
    }
    // Writes leave the same bytes in the file.
    std::vector<std::string> const write { "-overwrite_original", "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Caption-Abstract=Grüße", "-XMP-dc:Description= spaced" };
    auto one = write;
    one.push_back((dir / "one.jpg").native());
    auto two = write;
    two.push_back((dir / "two.jpg").native());
    ASSERT_TRUE(one_shot.run(one));
    ASSERT_TRUE(server.run(two));
    EXPECT_EQ(testing::read_bytes(dir / "one.jpg"), testing::read_bytes(dir / "two.jpg"));
    // All requests, reads and the write, were served by a single long-running process.
    EXPECT_EQ(server.process_ids().size(), 1u);
}

// `fits_argument_file` decides whether an argument can travel as one line to a long-running
// process. Rejected are line breaks, a leading space in the argument or in its value, a space
// before "=", a leading "#", the empty string and the protocol's own -execute, -stay_open and -@.
// An empty value after "=" and "<=" are accepted.
TEST(ExifToolServer, ArgumentsTheArgumentFileWouldChangeGoToAOneShotRun)
{
    struct Case {
        std::string argument;
        bool fits;
    };
    Case const cases[] = {
        { "/photos/a b.jpg", true },
        { "-IPTC:Headline=x", true },
        { "-XMP-dc:Description=", true },
        { "-Caption-Abstract= leading", false },
        { "-Caption-Abstract =x", false },
        { "-Title<=file.txt", true },
        { "/photos/a\nb.jpg", false },
        { "/photos/a\r", false },
        { " /photos/a.jpg", false },
        { "#comment", false },
        { "", false },
        { "-execute", false },
        { "-stay_open", false },
        { "-@", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(fits_argument_file(c.argument), c.fits) << c.argument;

    TempDir dir;
    // The newline in this name cannot fit the argument file, so `read_file_metadata` must still
    // succeed without starting a server process.
    auto photo = dir / std::string("new\nline -%d\xff.jpg");
    testing::make_jpeg(photo);
    testing::tag_file(photo, { "-IPTC:Headline=Hello" });
    RunningChildren children;
    ExifToolServer server(testing::real_exiftool(), {}, children);
    auto got = read_file_metadata(server, photo);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ((*got)["Headline"], "Hello");
    EXPECT_TRUE(server.process_ids().empty()); // answered by a one-shot run
}

TEST(ExifToolServer, SurvivesItsProcessDyingAndHanging)
{
    TempDir dir;
    RunningChildren children;
    // One process and a 1000 ms answer limit keep the pid checks and the hang case deterministic
    // and quick.
    ExifToolServer server(make_stand_in(dir.path()), { .processes = 1, .answer_limit = std::chrono::milliseconds(1000) }, children);

    auto first = run_exiftool(server, { "-ver" });
    ASSERT_TRUE(first) << first.error();
    auto pids = server.process_ids();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(*first, "from " + std::to_string(pids[0]) + "\n");

    // Killed between two requests: the next one is answered by a fresh process.
    ::kill(pids[0], SIGKILL);
    wait_until_ended(pids[0]);
    auto second = run_exiftool(server, { "-ver" });
    ASSERT_TRUE(second) << second.error();
    auto fresh = server.process_ids();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh[0], pids[0]);
    EXPECT_EQ(*second, "from " + std::to_string(fresh[0]) + "\n");

    // Killed during a request: that request fails as a killed one-shot run does.
    auto died = server.run({ "die" });
    ASSERT_TRUE(died);
    EXPECT_FALSE(died->succeeded);
    EXPECT_EQ(died->status_text, "signal 9");
    EXPECT_EQ(died->standard_output, "partial\n");
    EXPECT_EQ(failure_text(*died), "ExifTool failed with status signal 9");
    EXPECT_TRUE(server.process_ids().empty());

    // Hanging past the limit: the process is ended and only that request fails.
    ASSERT_TRUE(run_exiftool(server, { "-ver" }));
    auto hung_pid = server.process_ids().at(0);
    // "hang" sleeps 100 s, far past the 1 s limit. The request errors, and the following one shows
    // the server restarts cleanly.
    auto hung = server.run({ "hang" });
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error(), "ExifTool did not answer within 1 s; it was stopped and will be started afresh");
    EXPECT_FALSE(runs(hung_pid));
    auto after = run_exiftool(server, { "-ver" });
    ASSERT_TRUE(after) << after.error();
}

TEST(ExifToolServer, TwoCommandsAtOnceEachGetTheirOwnAnswer)
{
    TempDir dir;
    std::vector<std::filesystem::path> photos;
    for (int i = 0; i < 4; ++i) {
        photos.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
        testing::make_jpeg(photos.back());
        testing::tag_file(photos.back(), { "-IPTC:Headline=photo " + std::to_string(i) });
    }
    // With one process, the two callers' requests must queue on it. With two, they may run side by
    // side, and the server never starts more processes than allowed.
    for (std::size_t processes : { 1u, 2u }) {
        SCOPED_TRACE(processes);
        RunningChildren children;
        ExifToolServer server(testing::real_exiftool(), { .processes = processes }, children);
        // Each worker appends only to its own vector, so no lock is needed.
        std::vector<std::string> failures[2];
        auto work = [&](int worker) {
            for (int round = 0; round < 6; ++round) {
                // (round + worker) % 4 keeps the two threads on different photos in each round. A
                // mixed-up answer then shows as a wrong headline.
                int index = (round + worker) % 4;
                auto got = read_file_metadata(server, photos[static_cast<std::size_t>(index)]);
                if (!got || (*got)["Headline"] != "photo " + std::to_string(index))
                    failures[worker].push_back(got ? got->dump() : got.error());
            }
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();
        EXPECT_TRUE(failures[0].empty() && failures[1].empty());
        EXPECT_LE(server.process_ids().size(), processes);
    }
}

// ExifTool keeps waiting for arguments after its input closes, so a killed app must not leave it
// behind; a process started for a thread that has ended must go on serving.
TEST(ExifToolServer, ItsProcessEndsWithTheProgramEvenWhenKilled)
{
    // The helper prints "<own pid> <ExifTool pid>" once both requests succeed, then pauses for
    // ever.
    FILE* parent_output = ::popen(VELMORA_EXIFTOOL_PARENT " exiftool", "r");
    ASSERT_NE(parent_output, nullptr);
    int parent = 0;
    int exiftool = 0;
    bool const started = std::fscanf(parent_output, "%d %d", &parent, &exiftool) == 2;
    // Killed before `pclose`, since `pclose` waits for the helper, which never exits on its own.
    if (started)
        ::kill(parent, SIGKILL);
    ::pclose(parent_output);
    ASSERT_TRUE(started) << "the parent program could not run its requests";

    // Gives the orphaned ExifTool up to 10 s to end. One that outlives the deadline is killed so
    // it is not left running after the test.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs(exiftool) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool const outlived = runs(exiftool);
    if (outlived)
        ::kill(exiftool, SIGKILL);
    EXPECT_FALSE(outlived);
}

TEST(ExifToolServer, QuittingEndsIdleProcessesAndRefusesNewRequests)
{
    TempDir dir;
    RunningChildren children;
    ExifToolServer server(make_stand_in(dir.path()), {}, children);
    ASSERT_TRUE(run_exiftool(server, { "-ver" }));
    auto pid = server.process_ids().at(0);
    // A short grace: an idle process must not be waited for at all.
    children.stop({ std::chrono::milliseconds(60'000), std::chrono::milliseconds(60'000) });
    // `wait_until_ended` has no deadline, so keeping the idle process for the 60 s grace would
    // show as a minute-long stall.
    wait_until_ended(pid);
    // After `stop`, the server refuses with the same text a one-shot run gives while the app is
    // quitting.
    auto refused = run_exiftool(server, { "-ver" });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to run ExifTool: the app is quitting");
}

} // namespace
} // namespace velmora::metadata
