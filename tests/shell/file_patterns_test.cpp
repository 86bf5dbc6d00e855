#include <fnmatch.h>
#include <gtest/gtest.h>

#include "shell/file_patterns.hpp"

namespace velmora::shell {
namespace {

TEST(FilePatterns, ImageExtensionsMatchWhateverCaseTheCameraWrote)
{
    EXPECT_EQ(case_insensitive_pattern("jpg"), "*.[jJ][pP][gG]");
    auto jpeg = case_insensitive_pattern("jpeg");
    auto dng = case_insensitive_pattern("dng");
    // GTK's patterns follow fnmatch's bracket rules.
    for (auto const* name : { "IMG_1.JPEG", "img_1.jpeg", "IMG_1.Jpeg" })
        EXPECT_EQ(::fnmatch(jpeg.c_str(), name, 0), 0) << name;
    EXPECT_EQ(::fnmatch(dng.c_str(), "IMG_1.DNG", 0), 0);
    EXPECT_NE(::fnmatch(dng.c_str(), "IMG_1.DNG.xmp", 0), 0);
    EXPECT_NE(::fnmatch(jpeg.c_str(), "IMG_1.jpg", 0), 0);
}

} // namespace
} // namespace velmora::shell
