// Starts a long-lived ExifTool from a thread that ends at once, runs a second request once that
// thread is gone, prints "<own pid> <ExifTool's pid>" and waits to be killed. The test checks
// that the ExifTool outlives the thread but not this program.
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "metadata/exiftool_server.hpp"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    velmora::metadata::ExifToolServer server(argv[1], { .processes = 1 });
    bool first_ran = false;
    std::thread([&] { first_ran = server.run({ "-ver" }).has_value(); }).join();
    auto const started = server.process_ids();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto const second = server.run({ "-ver" });
    if (!first_ran || !second || !second->succeeded || started.size() != 1 || server.process_ids() != started)
        return 1;
    std::printf("%d %d\n", static_cast<int>(::getpid()), static_cast<int>(started.front()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
