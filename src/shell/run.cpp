#include "shell/run.hpp"

#include <iostream>

namespace velmora::shell {

int run(int, char**)
{
    std::cerr << "The window shell is not available in this build yet\n";
    return 1;
}

} // namespace velmora::shell
