/*
 * Quotes text as one shell word and runs a command line through popen, returning its exit status
 * and its standard output with trailing line breaks trimmed.
 */
#include "support/shell_command.hpp"

#include <cstdio>
#include <sys/wait.h>

namespace velmora::testing {

std::string shell_quoted(std::string const& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ShellOutput run_shell(std::string const& command)
{
    ShellOutput output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    while (auto count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.text.append(buffer, count);
    int status = ::pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!output.text.empty() && (output.text.back() == '\n' || output.text.back() == '\r'))
        output.text.pop_back();
    return output;
}

} // namespace velmora::testing
