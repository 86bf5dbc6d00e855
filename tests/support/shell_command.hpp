#pragma once
// Running a shell command line from a test and reading what it printed. For tests only: the
// program itself never goes through a shell.
#include <string>

namespace velmora::testing {

// The text as one single-quoted shell word.
std::string shell_quoted(std::string const& text);

struct ShellOutput {
    int status = -1;  // exit status, -1 when the command did not exit normally
    std::string text; // standard output without its trailing line breaks
};

ShellOutput run_shell(std::string const& command);

} // namespace velmora::testing
