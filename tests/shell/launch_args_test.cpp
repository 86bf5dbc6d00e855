// The packing that carries a later launch's arguments past GLib's option parser.
#include <gtest/gtest.h>

#include "shell/launch_args.hpp"

namespace {

using velmora::shell::pack_launch_args;
using velmora::shell::unpack_launch_args;

// Each row is packed and then unpacked, and must come back equal element for element. That
// includes empty strings, a NUL byte inside an argument and bytes that are not UTF-8.
TEST(LaunchArgs, EveryArgumentSurvivesThePackingByteForByte)
{
    struct Case {
        char const* shows;
        std::vector<std::string> args;
    };
    Case const cases[] {
        { "program only", { "/usr/bin/velmora-desktop" } },
        { "options an option parser would take", { "prog", "--", "--help", "-h", "--connection", "f" } },
        { "empty arguments and separators", { "prog", "", ".", "", "a.b" } },
        { "a deep link", { "prog", "nimbra://auth/callback?auth_code=a%20b&x=1" } },
        { "bytes that are not UTF-8", { "prog", std::string("\xff\x00\xfe", 3) } },
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.shows);
        auto packed = pack_launch_args(row.args);
        // A packed text starting with "-" would be taken by GLib's option parser for an option.
        EXPECT_FALSE(packed.starts_with("-"));
        EXPECT_EQ(unpack_launch_args(packed), row.args);
    }
}

TEST(LaunchArgs, TextThatIsNotAPackageIsRefused)
{
    // Neither a text without the package prefix nor a prefixed text whose remainder fails to
    // unpack yields any arguments.
    for (std::string text : { "nimbra://auth/callback", "velmora-launch-args:0", "velmora-launch-args:zz", "velmora-launch-args:6G" })
        EXPECT_EQ(unpack_launch_args(text), std::nullopt) << text;
}

} // namespace
