// Kills a state-file writer at every step of its write and checks that a fresh process then reads
// the old content or the new content, never anything else. strace's fault injection delivers
// SIGKILL on entry to the N-th call of one system call (openat, write, fsync, rename, renameat2,
// unlink, unlinkat), for every N that the write makes; the writer is crash_state_writer, which
// goes through the same functions as the commands. Skipped where strace cannot trace (no strace,
// or ptrace not permitted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "export/export_state.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace velmora {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr char const* strace_path = "/usr/bin/strace";
constexpr char const* killed_calls[] = { "openat", "write", "fsync", "rename", "renameat2", "unlink", "unlinkat" };

struct ProcessRun {
    bool killed = false; // ended by SIGKILL
    int status = -1;     // exit status when it exited
    std::string output;
};

// Runs `arguments` with `environment` added, standard output captured, standard error dropped.
ProcessRun run_process(std::vector<std::string> const& arguments, std::vector<std::string> const& environment)
{
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> variables = environment;
    for (char** entry = environ; *entry; ++entry)
        variables.emplace_back(*entry);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (auto const& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto const& variable : variables)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    ProcessRun result;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0)
            result.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // strace ends itself with the signal that ended the traced program.
    result.killed = (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    while (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result;
}

bool strace_can_trace()
{
    if (::access(strace_path, X_OK) != 0)
        return false;
    return run_process({ strace_path, "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "/bin/true" }, {}).status == 0;
}

struct WriterCase {
    char const* name;   // the test's name
    char const* writer; // crash_state_writer's first argument
    char const* file;   // the state file, relative to the private folder
    bool seeded;        // whether an old file exists before the write
    bool stale_temporary;
};

class CrashInjection : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override
    {
        if (!strace_can_trace())
            GTEST_SKIP() << "strace cannot trace here (missing, or ptrace not permitted)";
        m_environment = { "XDG_DATA_HOME=" + (m_dir / "data").string(), "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
            "HOME=" + m_dir.path().string() };
    }

    ProcessRun writer(std::string const& action, std::vector<std::string> strace = {})
    {
        std::vector<std::string> arguments = std::move(strace);
        arguments.insert(arguments.end(), { VELMORA_CRASH_WRITER, GetParam().writer, action });
        if (action == "write" && GetParam().stale_temporary)
            arguments.emplace_back("--stale-temporary");
        return run_process(arguments, m_environment);
    }

    // How often each killed system call is made by a complete run of `action`.
    std::map<std::string, int> call_counts(std::string const& action)
    {
        auto log = m_dir / "calls.log";
        std::string calls;
        for (auto const* call : killed_calls)
            calls += std::string(calls.empty() ? "" : ",") + call;
        auto traced = writer(action, { strace_path, "-f", "-qq", "-o", log.string(), "-e", "trace=" + calls });
        EXPECT_FALSE(traced.killed);
        std::map<std::string, int> counts;
        std::ifstream lines(log);
        std::string line;
        while (std::getline(lines, line)) {
            // "-f" prefixes a pid; a call split by another thread's shows up once as "<... resumed>".
            if (line.find("resumed>") != std::string::npos)
                continue;
            auto start = line.find_first_not_of("0123456789 ");
            auto paren = line.find('(', start);
            if (start != std::string::npos && paren != std::string::npos)
                ++counts[line.substr(start, paren - start)];
        }
        return counts;
    }

    // Puts the folder back as it was before the write: the old state file (or none) and no
    // connection file. Leftover temporary files of killed runs stay, as they would on a disk.
    void restore(std::optional<std::string> const& old_bytes)
    {
        auto file = m_dir / GetParam().file;
        std::error_code ignored;
        if (old_bytes)
            write_text(file, *old_bytes);
        else if (std::string(GetParam().writer) != "connection")
            std::filesystem::remove(file, ignored);
        auto bridge = m_dir / "config/com.velmora.desktop/mcp";
        for (auto const& entry : std::filesystem::directory_iterator(bridge, ignored)) {
            if (entry.path().extension() == ".json")
                std::filesystem::remove(entry.path(), ignored);
        }
    }

    TempDir m_dir;
    std::vector<std::string> m_environment;
};

TEST_P(CrashInjection, EveryKillPointLeavesTheOldOrTheNewContent)
{
    auto const& param = GetParam();
    auto file = m_dir / param.file;
    std::optional<std::string> old_bytes;
    if (param.seeded) {
        ASSERT_EQ(writer("seed").status, 0);
        old_bytes = read_text(file);
        ASSERT_FALSE(old_bytes->empty());
    }
    auto old_read = writer("read");
    ASSERT_TRUE(old_read.output.starts_with("ok ")) << old_read.output;

    auto complete = writer("write");
    ASSERT_EQ(complete.status, 0) << complete.output;
    auto new_read = writer("read");
    ASSERT_TRUE(new_read.output.starts_with("ok ")) << new_read.output;
    ASSERT_NE(old_read.output, new_read.output);

    restore(old_bytes);
    auto before_write = call_counts("start");
    restore(old_bytes);
    auto whole_run = call_counts("write");
    restore(old_bytes);

    int old_outcomes = 0;
    int new_outcomes = 0;
    for (auto const* call : killed_calls) {
        // The loader's calls come first and are the same in every run; the kill points are the
        // calls after them, the writer's own.
        for (int n = before_write[call] + 1; n <= whole_run[call]; ++n) {
            SCOPED_TRACE(std::string(call) + " #" + std::to_string(n));
            auto killed = writer("write",
                { strace_path, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + std::string(call), "-e",
                    "inject=" + std::string(call) + ":signal=SIGKILL:when=" + std::to_string(n) });
            EXPECT_TRUE(killed.killed) << "the write ran to its end: " << killed.output;
            auto after = writer("read");
            if (after.output == old_read.output) {
                ++old_outcomes;
                if (old_bytes) {
                    EXPECT_EQ(read_text(file), *old_bytes);
                }
            } else if (after.output == new_read.output) {
                ++new_outcomes;
            } else {
                ADD_FAILURE() << "neither old nor new: " << after.output;
            }
            restore(old_bytes);
        }
    }
    // Every writer has a kill point before its change lands (a sign-out's only one is its unlink).
    EXPECT_GT(old_outcomes, 0);
    std::cout << "[crash] " << param.name << ": " << old_outcomes + new_outcomes << " kill points, " << old_outcomes << " old, "
              << new_outcomes << " new\n";
}

// A state file the user broke by hand is kept aside byte for byte under a name with the time,
// the program says where, and it starts from an empty state that the next write saves. (The
// session file is replaced without being read, so it has no such case.)
class HandBrokenFile : public CrashInjection {};

TEST_P(HandBrokenFile, IsKeptAsideAndTheProgramStartsAfresh)
{
    auto file = m_dir / GetParam().file;
    std::filesystem::create_directories(file.parent_path());
    std::string broken = "[{\"id\": \"a\", \"name\": ";
    write_text(file, broken);
    auto read = writer("read");
    EXPECT_EQ(read.status, 0) << read.output;
    std::vector<std::filesystem::path> aside;
    for (auto const& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.stem().string() + "-unreadable-"))
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside[0]), broken);
    EXPECT_TRUE(read.output.starts_with("notice ")) << read.output;
    EXPECT_NE(read.output.find(aside[0].string()), std::string::npos) << read.output;
    EXPECT_FALSE(std::filesystem::exists(file));
    auto write = writer("write");
    EXPECT_EQ(write.status, 0) << write.output;
    EXPECT_TRUE(writer("read").output.starts_with("ok ")) << "a fresh file, read without a notice";
    EXPECT_EQ(read_text(aside[0]), broken);
}

// Test names instead of bytes in GoogleTest's messages.
void PrintTo(WriterCase const& writer_case, std::ostream* out) { *out << writer_case.name; }

constexpr WriterCase writer_cases[] = {
    { "ImportSources", "import-sources", "data/com.velmora.desktop/import-sources.json", true, false },
    { "ImportSourcesFirstSave", "import-sources", "data/com.velmora.desktop/import-sources.json", false, false },
    { "ImportSourcesOverStaleTemporary", "import-sources", "data/com.velmora.desktop/import-sources.json", true, true },
    { "ExportState", "export-state", "data/com.velmora.desktop/export-state.json", true, false },
    { "ExportStateOverStaleTemporary", "export-state", "data/com.velmora.desktop/export-state.json", true, true },
    { "Session", "session", "data/com.velmora.desktop/auth-session.json", true, false },
    { "SessionOverStaleTemporary", "session", "data/com.velmora.desktop/auth-session.json", true, true },
    { "SignOut", "sign-out", "data/com.velmora.desktop/auth-session.json", true, false },
    { "ConnectionFile", "connection", "config/com.velmora.desktop/mcp/bridge.sock", false, false },
};

constexpr WriterCase hand_broken_cases[] = {
    { "ImportSources", "import-sources", "data/com.velmora.desktop/import-sources.json", true, false },
    { "ExportState", "export-state", "data/com.velmora.desktop/export-state.json", true, false },
};

// An export killed in the middle of its metadata copies, before one copy starts or right after it
// has written its file: whatever the kill, a file that carries a photo's name carries its caption,
// every export on record is such a file, and the next export into the folder leaves none of the
// killed one's hidden temporary files behind. The ExifTool the export runs is a script made here:
// it kills the exporting program at the chosen copy (counted in a file), before or after running
// the real ExifTool.
TEST(ExportKilledDuringMetadataCopy, NoFileTakesItsNameWithoutItsMetadata)
{
    TempDir dir;
    std::vector<std::string> const environment { "XDG_DATA_HOME=" + (dir / "data").string(), "HOME=" + dir.path().string(),
        "VELMORA_CRASH_EXIFTOOL=" + (dir / "exiftool").string() };
    auto const real = testing::real_exiftool();
    std::filesystem::create_directories(dir / "photos");
    std::vector<std::string> const stems { "IMG_1", "IMG_2", "IMG_3" };
    for (auto const& stem : stems) {
        auto photo = dir / "photos" / (stem + ".jpg");
        testing::make_jpeg(photo, 400, 300);
        testing::tag_file(photo, { "-IPTC:Caption-Abstract=Caption of " + stem });
    }
    // The count lives at a path written into the script: the writer's environment may name HOME
    // twice (the test's and this machine's), and shells disagree on which one counts.
    auto const counter = "'" + (dir / "copies").string() + "'";
    write_text(dir / "exiftool",
        "#!/bin/sh\n"
        "count=$(( $(cat " + counter + " 2>/dev/null || echo 0) + 1 ))\n"
        "echo $count > " + counter + "\n"
        "if [ \"$count\" = \"$KILL_AT\" ] && [ \"$KILL_WHEN\" = before ]; then kill -9 $PPID; exit 1; fi\n"
        "'" + real.string() + "' \"$@\"; status=$?\n"
        "if [ \"$count\" = \"$KILL_AT\" ] && [ \"$KILL_WHEN\" = after ]; then kill -9 $PPID; fi\n"
        "exit $status\n");
    std::filesystem::permissions(dir / "exiftool", std::filesystem::perms::owner_all);
    auto const state_file = dir / "data/com.velmora.desktop/export-state.json";

    auto caption_of = [&](std::filesystem::path const& file) {
        return testing::run_tool(real, { "-s3", "-IPTC:Caption-Abstract", file.string() });
    };
    // The photo a written file is of. A run saves its records along the way only as long as saving
    // takes a small part of its time, so on a machine whose disk is slow the killed run may have
    // written a file it never recorded: the next run, finding the photo's name taken by a file it
    // does not know, writes the photo under the next free name ("IMG_2-2.jpg").
    auto photo_of = [&](std::string const& stem) {
        auto dash = stem.rfind('-');
        bool numbered = dash != std::string::npos && dash + 1 < stem.size()
            && std::ranges::all_of(stem.substr(dash + 1), [](char c) { return c >= '0' && c <= '9'; });
        return std::ranges::find(stems, stem) == stems.end() && numbered ? stem.substr(0, dash) : stem;
    };
    // What is in the destination and on record must hold whatever the kill.
    auto check = [&]() {
        std::error_code none_yet;
        for (auto const& entry : std::filesystem::directory_iterator(dir / "out", none_yet)) {
            auto name = entry.path().filename().string();
            if (name.starts_with("."))
                continue; // the export's own temporary files, which no photo's name points to
            EXPECT_EQ(caption_of(entry.path()), "Caption of " + photo_of(entry.path().stem().string()) + "\n") << name << " has its metadata";
        }
        auto state = exports::load_export_state(state_file);
        ASSERT_TRUE(state) << state.error();
        for (auto const& [key, records] : state->records) {
            for (auto const& record : records) {
                ASSERT_TRUE(record.file_name) << key;
                EXPECT_TRUE(std::filesystem::exists(dir / "out" / *record.file_name)) << key << " is on record as " << *record.file_name;
            }
        }
    };
    // The export's own hidden temporary files in the destination.
    auto temporary_files = [&] {
        std::vector<std::string> names;
        std::error_code none_yet;
        for (auto const& entry : std::filesystem::directory_iterator(dir / "out", none_yet)) {
            if (entry.path().filename().string().starts_with(".velmora-"))
                names.push_back(entry.path().filename().string());
        }
        return names;
    };
    auto reset = [&] {
        std::filesystem::remove_all(dir / "out");
        std::filesystem::remove(state_file);
        std::filesystem::remove(dir / "copies");
    };

    auto whole = run_process({ VELMORA_CRASH_WRITER, "export", "write" }, environment);
    ASSERT_EQ(whole.status, 0) << whole.output;
    check();
    EXPECT_EQ(exports::load_export_state(state_file)->records.size(), stems.size());
    reset();

    int kills = 0;
    std::size_t left_behind = 0;
    for (char const* when : { "before", "after" }) {
        for (std::size_t at = 1; at <= stems.size(); ++at) {
            SCOPED_TRACE(std::string("killed ") + when + " copy " + std::to_string(at));
            auto with_kill = environment;
            with_kill.push_back("KILL_AT=" + std::to_string(at));
            with_kill.push_back(std::string("KILL_WHEN=") + when);
            auto killed = run_process({ VELMORA_CRASH_WRITER, "export", "write" }, with_kill);
            EXPECT_TRUE(killed.killed) << "the export ran to its end: " << killed.output;
            kills += killed.killed ? 1 : 0;
            check();
            left_behind += temporary_files().size();

            // The next export into the folder finishes the job and clears what the killed one left.
            auto next = run_process({ VELMORA_CRASH_WRITER, "export", "write" }, environment);
            EXPECT_EQ(next.status, 0) << next.output;
            check();
            EXPECT_EQ(temporary_files(), std::vector<std::string> {}) << "the killed export's temporary files are gone";
            EXPECT_EQ(exports::load_export_state(state_file)->records.size(), stems.size());
            reset();
        }
    }
    // A kill before a copy leaves the file the copy was to go into: the clearing was put to work.
    EXPECT_GT(left_behind, 0u);
    std::cout << "[crash] export metadata copy: " << kills << " kills, no file without its metadata, " << left_behind
              << " temporary files left by the kills\n";
}

auto const case_name = [](auto const& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(StateFiles, CrashInjection, ::testing::ValuesIn(writer_cases), case_name);
INSTANTIATE_TEST_SUITE_P(StateFiles, HandBrokenFile, ::testing::ValuesIn(hand_broken_cases), case_name);

} // namespace
} // namespace velmora
