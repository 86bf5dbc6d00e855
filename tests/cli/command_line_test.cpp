// The process entry's command-line decision, checked against the real binary with no display.
#include <gtest/gtest.h>
#include <array>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

// status is the exit code, or -1 when the program did not exit normally.
struct Outcome {
    int status;
    std::string standard_error;
};

// Runs the program with no display and no session bus, capturing standard error.
Outcome run_program(std::vector<std::string> const& args)
{
    // A private folder for the child's standard error file and its data and config homes. It is
    // removed when run_program returns.
    velmora::testing::TempDir dir;
    auto err_path = dir / "stderr";
    // The child redirects standard error to the file and reads standard input from /dev/null. It
    // drops both display variables so no window can open, then runs the binary. If execv fails,
    // _exit(127) ends the child without running the copied TempDir's destructor.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::freopen(err_path.c_str(), "w", stderr);
        ::freopen("/dev/null", "r", stdin);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        // argv[0] is the binary path, and the list ends with the null entry execv requires.
        std::vector<char*> argv { const_cast<char*>(VELMORA_BINARY) };
        for (auto const& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(VELMORA_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 for an abnormal end keeps a crash from matching the expected 0, 1 or 2.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, velmora::testing::read_text(err_path) };
}

TEST(CommandLine, McpShapesOtherThanTheExactOneAreUsageErrors)
{
    std::vector<std::vector<std::string>> const usage_cases {
        { "--mcp" },
        { "--mcp", "--connection" },
        { "--mcp", "--connection", "a.json", "b.json" },
        { "--mcp", "--verbose", "a.json" },
        { "--mcp", "--Connection", "a.json" },
    };
    for (auto const& args : usage_cases) {
        SCOPED_TRACE(args.size());
        auto outcome = run_program(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.standard_error, "Usage: --mcp --connection <connection file>\n");
    }
}

TEST(CommandLine, TheExactMcpShapeRunsTheBridgeAndReportsItsErrorWithStatusOne)
{
    velmora::testing::TempDir dir;
    // The shape is right but the file is missing, so the bridge itself fails: status 1 and a
    // newline-terminated message without the usage text.
    auto outcome = run_program({ "--mcp", "--connection", (dir / "missing.json").string() });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(outcome.standard_error.empty());
    EXPECT_EQ(outcome.standard_error.find("Usage:"), std::string::npos);
    EXPECT_TRUE(outcome.standard_error.ends_with("\n"));
}

TEST(CommandLine, EveryOtherCommandLineStartsTheWindowedApplication)
{
    // Without a display the windowed application cannot open its window; what matters is that
    // these command lines were not taken for the bridge or a usage error.
    std::vector<std::vector<std::string>> const windowed_cases {
        {},
        { "--MCP", "--connection", "a.json" },
        { "--connection", "a.json" },
        { "nimbra://auth/callback?auth_code=x" },
    };
    for (auto const& args : windowed_cases) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args.front());
        auto outcome = run_program(args);
        // Neither a usage error (2) nor a success (0): the windowed path was taken and then failed
        // for lack of a display.
        EXPECT_NE(outcome.status, 2);
        EXPECT_EQ(outcome.standard_error.find("Usage:"), std::string::npos);
        EXPECT_NE(outcome.status, 0) << "a windowed start cannot succeed without a display";
    }
}

} // namespace
