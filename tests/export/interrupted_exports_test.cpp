// What exports killed on the way leave in the user's folder (their hidden temporary files): the
// next export into the folder removes them, and nothing else, never the files of an export that
// still runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export/export_images.hpp"
#include "export/write_export_file.hpp"
#include "images.hpp"
#include "local_files/image_ids.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace velmora::exports {
namespace {

using ::velmora::testing::names_in;
using ::velmora::testing::read_text;
using ::velmora::testing::TempDir;
using ::velmora::testing::write_text;

// An export in another process that stages a file in `folder`, as a run does before it copies the
// metadata in, together with ExifTool's work file of a copy under way, and then waits, holding
// both, until `end()` kills it, which leaves both behind.
class ExportInAnotherProcess {
public:
    explicit ExportInAnotherProcess(std::filesystem::path const& folder)
    {
        int staged[2];
        if (::pipe2(staged, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(staged[0]);
            auto file = stage_export_file(folder, "half an export");
            std::string name = file ? file->path().filename().string() : std::string();
            if (file)
                write_text(file->path().string() + "_exiftool_tmp", "half a copy");
            (void)!::write(staged[1], name.data(), name.size());
            ::close(staged[1]);
            for (;;)
                ::pause();
        }
        ::close(staged[1]);
        char buffer[256];
        ssize_t got;
        while ((got = ::read(staged[0], buffer, sizeof buffer)) > 0)
            m_name.append(buffer, static_cast<std::size_t>(got));
        ::close(staged[0]);
    }
    ~ExportInAnotherProcess() { end(); }
    ExportInAnotherProcess(ExportInAnotherProcess const&) = delete;
    ExportInAnotherProcess& operator=(ExportInAnotherProcess const&) = delete;

    // The staged file's name.
    std::string const& name() const { return m_name; }

    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

// The parts of a temporary name, ".velmora-<machine>-<process id>-<random>.tmp", to make names
// one step from it.
struct TemporaryName {
    std::string machine;
    std::string process;
    std::string random;

    explicit TemporaryName(std::string const& name)
    {
        auto parts = name.substr(9, name.size() - 9 - 4); // without ".velmora-" and ".tmp"
        machine = parts.substr(0, 8);
        random = parts.substr(parts.size() - 8);
        process = parts.substr(9, parts.size() - 18);
    }
    std::string text() const { return ".velmora-" + machine + "-" + process + "-" + random + ".tmp"; }
    TemporaryName with(std::string TemporaryName::*part, std::string value) const
    {
        auto changed = *this;
        changed.*part = std::move(value);
        return changed;
    }
};

TEST(InterruptedExports, OnlyFilesOfEndedRunsOnThisMachineAreRemoved)
{
    TempDir folder;
    ExportInAnotherProcess killed(folder.path());
    ExportInAnotherProcess running(folder.path());
    auto own = stage_export_file(folder.path(), "this process's own run, still going");
    ASSERT_TRUE(own) << own.error();
    ASSERT_TRUE(killed.name().starts_with(".velmora-")) << killed.name();
    killed.end();

    auto const leftover = killed.name();
    auto const work_file = leftover + "_exiftool_tmp";
    TemporaryName const ours(leftover);
    ASSERT_EQ(ours.text(), leftover);
    // Names of the user's, each one step from ours.
    std::vector<std::string> const users {
        "vacation.jpg",
        ".velmora-notes.tmp",
        leftover.substr(1), // not hidden
        leftover + ".bak",
        "x" + leftover,
        leftover + "_exiftool_tmp_exiftool_tmp",
        ours.with(&TemporaryName::random, "ABCDEF12").text(),
        ours.with(&TemporaryName::random, "abcdef1").text(),
        ours.with(&TemporaryName::process, "0").text(),               // not a process: a whole group
        ours.with(&TemporaryName::process, "0" + ours.process).text(), // not as we write ids
        ours.with(&TemporaryName::process, "-" + ours.process).text(),
        // Another computer's export into a folder on a share: its process ids mean nothing here.
        ours.with(&TemporaryName::machine, ours.machine == "0123abcd" ? "4567cdef" : "0123abcd").text(),
    };
    for (auto const& name : users)
        write_text(folder / name, "the user's");
    // Our names, but no file of ours.
    auto const our_name_a_folder = ours.with(&TemporaryName::random, "0000aaaa").text();
    std::filesystem::create_directory(folder / our_name_a_folder);
    write_text(folder / our_name_a_folder / "inside", "kept");
    auto const our_name_a_link = ours.with(&TemporaryName::random, "1111bbbb").text();
    write_text(folder / "target.jpg", "the user's");
    std::filesystem::create_symlink(folder / "target.jpg", folder / our_name_a_link);
    auto const before = names_in(folder.path());

    auto removed = remove_interrupted_exports(folder.path());
    std::ranges::sort(removed);
    EXPECT_EQ(removed, (std::vector<std::filesystem::path> { folder / leftover, folder / work_file }));

    auto after = names_in(folder.path());
    std::vector<std::string> expected;
    std::ranges::copy_if(before, std::back_inserter(expected), [&](auto const& name) { return name != leftover && name != work_file; });
    EXPECT_EQ(after, expected) << "the live runs' files, the user's names, the folder and the link stay";
    EXPECT_EQ(read_text(folder / "target.jpg"), "the user's");
    EXPECT_TRUE(std::filesystem::exists(folder / running.name()));
    EXPECT_TRUE(std::filesystem::exists(folder / (running.name() + "_exiftool_tmp")));
    EXPECT_TRUE(std::filesystem::exists(own->path()));

    // Once that other run has ended too, its files go with the next export.
    running.end();
    removed = remove_interrupted_exports(folder.path());
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(folder / running.name()));
    EXPECT_TRUE(std::filesystem::exists(own->path()));
    EXPECT_TRUE(remove_interrupted_exports(folder / "missing").empty());
}

TEST(InterruptedExports, AnExportClearsItsFolderAndSaysWhatItRemoved)
{
    TempDir data;
    TempDir files;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    auto const out = files / "out";
    std::filesystem::create_directories(out);
    ExportInAnotherProcess killed(out);
    killed.end();
    write_text(out / "notes.txt", "the user's");

    std::filesystem::create_directories(files / "photos");
    test_images::write_image(files / "photos" / "A.png", 40, 30, { 1, 2, 3, 255 });
    velmora::testing::FakeApp app;
    auto id = local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(files / "photos" / "A.png"));
    ASSERT_TRUE(id) << id.error();
    ExportTools tools;
    tools.copy_metadata = [](std::filesystem::path const&, std::filesystem::path const&) -> Status { return {}; };
    tools.report_progress = [](OrderedJson const&) {};

    ::testing::internal::CaptureStderr();
    auto result = export_images(app.states.export_state, app.states.local_files, data / "export-state.json", tools,
        { { *id }, std::nullopt, out.string(), "f", false });
    auto log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["entries"][0]["status"], "done");
    EXPECT_EQ(names_in(out), (std::vector<std::string> { "A.jpg", "notes.txt" }));
    for (auto const& name : { killed.name(), killed.name() + "_exiftool_tmp" })
        EXPECT_NE(log.find("[desktop export] removed " + (out / name).string() + ", left by an export that was interrupted\n"), std::string::npos)
            << log;
}

} // namespace
} // namespace velmora::exports
