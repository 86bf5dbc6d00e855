// Process entry. The command line is looked at once: exactly `--mcp --connection <file>` serves
// the assistant bridge on standard input and output (no window, no display needed); any other
// command line starting with "--mcp" is a usage error; everything else is the windowed app, whose
// arguments only serve the single-instance hand-over.
#include <iostream>
#include <string_view>
#include <vector>

#include "mcp/stdio_server.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!args.empty() && args[0] == "--mcp") {
        if (args.size() == 3 && args[1] == "--connection") {
            auto served = velmora::mcp::run_stdio(args[2]);
            if (!served) {
                std::cerr << served.error() << "\n";
                return 1;
            }
            return 0;
        }
        std::cerr << "Usage: --mcp --connection <connection file>\n";
        return 2;
    }
    return velmora::shell::run(argc, argv);
}
