// tools/install-desktop-entry.sh against a private data and configuration folder: the entry it
// installs must start the program it names with the link (checked with GIO, which is what opens
// links on this desktop), running it again changes nothing, and missing desktop tools do no harm.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using velmora::testing::read_text;
using velmora::testing::TempDir;
using velmora::testing::write_text;

// VELMORA_SOURCE_DIR comes from the build as a string literal, so this joins at compile time into
// the script's full path.
constexpr char const* script = VELMORA_SOURCE_DIR "/tools/install-desktop-entry.sh";

// Each embedded quote becomes '\'' so that folder names such as apo'strophe reach the script as
// one word.
std::string quoted(std::string const& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int status = -1;
    std::string output; // standard output and error together
};

// Each test gets its own TempDir as HOME and XDG folders, so installing never touches the real
// desktop configuration and tests can run in parallel.
class DesktopEntryInstall : public ::testing::Test {
protected:
    // Runs a shell command line with the private folders as XDG_DATA_HOME and XDG_CONFIG_HOME.
    Outcome run(std::string const& command_line, std::string const& path = std::getenv("PATH"))
    {
        // PATH is set explicitly so that a test can narrow which tools the script finds, and 2>&1
        // puts the script's warnings and refusal messages into the same output the assertions
        // search.
        auto command = "env HOME=" + quoted(home.path()) + " XDG_DATA_HOME=" + quoted(home / "data")
            + " XDG_CONFIG_HOME=" + quoted(home / "config") + " PATH=" + quoted(path) + " " + command_line + " 2>&1";
        Outcome outcome;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return outcome;
        char buffer[4096];
        while (auto count = std::fread(buffer, 1, sizeof buffer, pipe))
            outcome.output.append(buffer, count);
        int status = ::pclose(pipe);
        // A command killed by a signal has no exit code, so it reports -1 like a pipe that never
        // opened.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    Outcome install(std::string const& arguments, std::string const& path = std::getenv("PATH"))
    {
        // The script runs through sh, so its own executable bit does not matter; `arguments` are
        // pasted as they are, so callers quote them.
        return run("sh " + quoted(script) + " " + arguments, path);
    }

    // A program that writes each of its arguments on a line of `args`.
    std::filesystem::path fake_program(std::string const& folder_name)
    {
        auto folder = home / folder_name;
        std::filesystem::create_directories(folder);
        auto program = folder / "velmora-desktop";
        // The program appends with >>, one argument per line, so a single launch with one link
        // leaves exactly that link and a newline.
        write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + quoted(home / "args") + "\n");
        // owner_all replaces the mode with read, write and execute for the owner; the script
        // refuses a file that is not executable.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }

    std::filesystem::path entry() const { return home / "data" / "applications" / "com.velmora.desktop.desktop"; }

    TempDir home;
};

TEST_F(DesktopEntryInstall, TheEntryStartsTheProgramWithTheLinkWhateverItsPath)
{
    // Each name holds a character that the shell or the desktop entry's Exec quoting treats
    // specially.
    std::string const folders[] { "plain", "with space", "quote\"d", "dollar$sign", "back\\slash", "apo'strophe" };
    for (auto const& folder : folders) {
        SCOPED_TRACE(folder);
        // Clears the previous folder's output so that the wait below sees only this launch.
        std::filesystem::remove(home / "args");
        auto program = fake_program(folder);
        auto installed = install(quoted(program));
        ASSERT_EQ(installed.status, 0) << installed.output;
        // The link carries %2F and &, so this checks that %u hands it over unchanged and that no
        // shell splits it at the &.
        auto launched = run("gio launch " + quoted(entry()) + " 'nimbra://auth/callback?auth_code=a%2Fb&x=1'");
        ASSERT_EQ(launched.status, 0) << launched.output << read_text(entry());
        // gio launch can return before the program has written anything, so this polls up to 100
        // times at 20 ms, about two seconds.
        for (int tries = 0; tries < 100 && read_text(home / "args").empty(); ++tries)
            ::usleep(20'000);
        EXPECT_EQ(read_text(home / "args"), "nimbra://auth/callback?auth_code=a%2Fb&x=1\n") << read_text(entry());
    }
    // Runs after the last install in the loop, which must leave the entry registered as the
    // default handler for the nimbra scheme.
    auto handler = run("gio mime x-scheme-handler/nimbra");
    EXPECT_NE(handler.output.find("Default application for “x-scheme-handler/nimbra”: com.velmora.desktop.desktop"), std::string::npos)
        << handler.output;
}

// GIO forgives escapes that other launchers refuse, so the written form is pinned too: quoted,
// with `"`, `$` and `\` escaped inside the quotes, then every `\` doubled by the file's escaping.
TEST_F(DesktopEntryInstall, ExecIsWrittenWithTheDesktopEntryQuotingRules)
{
    auto program = fake_program("a \"b\" $c \\d `e`");
    ASSERT_EQ(install(quoted(program)).status, 0);
    auto expected = "\nExec=\"" + home.path().string() + "/a \\\\\"b\\\\\" \\\\$c \\\\\\\\d \\\\`e\\\\`/velmora-desktop\" %u\n";
    EXPECT_NE(read_text(entry()).find(expected), std::string::npos) << "expected" << expected << "in\n" << read_text(entry());
}

TEST_F(DesktopEntryInstall, RunningItAgainChangesNothing)
{
    auto program = fake_program("bin");
    ASSERT_EQ(install(quoted(program)).status, 0);
    auto first_entry = read_text(entry());
    auto first_defaults = read_text(home / "config" / "mimeapps.list");
    auto again = install(quoted(program));
    EXPECT_EQ(again.status, 0) << again.output;
    // A second run must say it is up to date and leave both the entry and mimeapps.list byte for
    // byte the same.
    EXPECT_NE(again.output.find("is up to date"), std::string::npos) << again.output;
    EXPECT_EQ(read_text(entry()), first_entry);
    EXPECT_EQ(read_text(home / "config" / "mimeapps.list"), first_defaults);
    std::vector<std::string> left;
    for (auto const& file : std::filesystem::directory_iterator(home / "data" / "applications"))
        left.push_back(file.path().filename());
    // Only the entry may remain, so no temporary copy staged during the install is left behind.
    EXPECT_EQ(left, std::vector<std::string> { "com.velmora.desktop.desktop" }) << "no staged copy stays behind";
}

TEST_F(DesktopEntryInstall, WithoutDesktopToolsTheEntryIsStillInstalled)
{
    // A PATH with only the basic tools the script itself uses: no xdg-mime, gio or
    // update-desktop-database.
    auto tools = home / "tools";
    std::filesystem::create_directories(tools);
    // Links to /usr/bin give the script only these tools, so it must cope without xdg-mime, gio or
    // update-desktop-database.
    for (char const* tool : { "sh", "env", "readlink", "dirname", "mkdir", "mktemp", "awk", "sed", "tr", "chmod", "cmp", "mv", "rm", "cp" })
        std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, tools / tool);
    auto program = fake_program("bin");
    auto installed = run("/usr/bin/sh " + quoted(script) + " " + quoted(program), tools.string());
    EXPECT_EQ(installed.status, 0) << installed.output;
    EXPECT_NE(installed.output.find("warning: neither xdg-mime nor gio is installed"), std::string::npos) << installed.output;
    // The program's path here has no character that needs quoting, so Exec holds it bare, followed
    // by %u.
    EXPECT_NE(read_text(entry()).find("\nExec=" + program.string() + " %u\n"), std::string::npos) << read_text(entry());
    EXPECT_TRUE(std::filesystem::exists(home / "data/icons/hicolor/128x128/apps/com.velmora.desktop.png")) << "the launcher's icon";
    // With no tool available to set a default handler, no mimeapps.list is written.
    EXPECT_FALSE(std::filesystem::exists(home / "config" / "mimeapps.list"));
}

TEST_F(DesktopEntryInstall, AnotherSchemeAndRefusals)
{
    auto program = fake_program("bin");
    // Passed as "Lumen:", the scheme comes out in the entry and the defaults as lowercase lumen
    // without the colon.
    auto lumen = install(quoted(program) + " Lumen:");
    ASSERT_EQ(lumen.status, 0) << lumen.output;
    EXPECT_NE(read_text(entry()).find("\nMimeType=x-scheme-handler/lumen;\n"), std::string::npos) << read_text(entry());
    EXPECT_NE(read_text(home / "config" / "mimeapps.list").find("x-scheme-handler/lumen=com.velmora.desktop.desktop"),
        std::string::npos);

    // A % in the path would be read as the start of an Exec field code, so the script refuses it.
    auto percent = fake_program("100%");
    auto not_executable = home / "plain-file";
    write_text(not_executable, "");
    struct Case {
        char const* shows;
        std::string arguments;
    };
    Case const refusals[] {
        { "no program", "" },
        { "a missing program", quoted(home / "missing") },
        { "a file that is not executable", quoted(not_executable) },
        { "a path with a percent sign", quoted(percent) },
        { "a scheme that starts with a digit", quoted(program) + " 9lives" },
        { "a scheme with a slash", quoted(program) + " a/b" },
    };
    // Captured after the Lumen install, so each refusal must leave that entry exactly as it was,
    // neither rewritten nor removed.
    auto before = read_text(entry());
    for (auto const& row : refusals) {
        SCOPED_TRACE(row.shows);
        auto refused = install(row.arguments);
        // Every refusal must exit with status 1 and print a message prefixed with the script's
        // name.
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find("install-desktop-entry: "), std::string::npos) << refused.output;
        EXPECT_EQ(read_text(entry()), before);
    }
}

} // namespace
