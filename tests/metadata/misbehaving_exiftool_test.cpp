// ExifTool misbehaving: a program that prints for ever. Each fake is a small script made by the
// test.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "metadata/exiftool_server.hpp"
#include "support/end_exiftool_at_exit.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A script speaking the long-running protocol: after the request's arguments, it runs `answer`
// with the request number in $id, then reports status 0 as ExifTool does.
std::filesystem::path stay_open_fake(std::filesystem::path const& folder, std::string const& name, std::string const& answer)
{
    auto script = folder / name;
    std::ofstream(script) << "#!/bin/bash\n"
                             "while IFS= read -r line; do\n"
                             "  case \"$line\" in\n"
                             "    -execute*) id=${line#-execute}\n"
                          << answer
                          << "\n      printf '{done%s 0}\\n' \"$id\" >&2;;\n"
                             "  esac\n"
                             "done\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

TEST(MisbehavingExifTool, AFloodIsCutOffAtTheOutputLimitAndTheProcessEnds)
{
    TempDir dir;
    // 200 MiB, then silence: without a limit the whole flood is kept, then the answer limit ends it.
    auto flood = "      head -c 209715200 /dev/zero; sleep 100";
    RunningChildren children;
    ExifToolServer server(stay_open_fake(dir.path(), "flood", flood), { .processes = 1, .answer_limit = 20s }, children);
    auto started = std::chrono::steady_clock::now();
    auto served = server.run({ "-json", "a.jpg" });
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error(), "ExifTool printed more than 128 MiB for one request; it was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_TRUE(server.process_ids().empty()) << "the flooding process is gone";

    // The same for a one-shot run (an argument the long-running protocol cannot carry).
    testing::FakeExifTool one_shot(dir / "one-shot");
    one_shot.reply({ .shell = "head -c 209715200 /dev/zero" });
    auto process = one_shot.process();
    auto ran = process.run({ "-json", "a.jpg" });
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "ExifTool printed more than 128 MiB for one request; it was stopped");
}

} // namespace
} // namespace velmora::metadata
