/*
 * Tests group_paired_files, which groups image paths by parent folder and by stem compared without
 * case, picks one primary per group and appends the matching sidecars, and paired_extensions. Each
 * case lists the images, the sidecars and the expected groups; the groups are compared in order,
 * primary and companions separately.
 */
#include <gtest/gtest.h>

#include "local_files/pair_files.hpp"

namespace velmora::local_files {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(PairFiles, GroupsByFolderAndStemWithTheDngAsPrimary)
{
    struct Case {
        char const* shows;
        Paths images;
        Paths sidecars;
        std::vector<PairedFileGroup> groups;
    };
    // In the order case, z.jpg opens the first group, Z.dng then takes over as primary and z.jpg
    // becomes its first companion, ahead of the sidecar z.XMP. /o/a.jpg is a group of its own
    // because its folder differs from /p.
    Case const cases[] = {
        { "a DNG is primary even when listed after the JPG; sidecars come after other images",
            { "/p/IMG_1.JPG", "/p/IMG_1.DNG" }, { "/p/IMG_1.xmp" },
            { { "/p/IMG_1.DNG", { "/p/IMG_1.JPG", "/p/IMG_1.xmp" } } } },
        { "stems match across case; without a DNG the first image met is primary",
            { "/p/IMG_2.jpg", "/p/img_2.PNG", "/p/sub/IMG_2.JPG" }, {},
            { { "/p/IMG_2.jpg", { "/p/img_2.PNG" } }, { "/p/sub/IMG_2.JPG", {} } } },
        { "a sidecar without an image of its stem is dropped; IMG_4.jpg.xmp has stem img_4.jpg",
            { "/p/IMG_4.jpg" }, { "/p/IMG_3.xmp", "/p/IMG_4.jpg.xmp" },
            { { "/p/IMG_4.jpg", {} } } },
        { "only the last extension is cut", { "/p/IMG_5.CR.jpg", "/p/IMG_5.jpg" }, { "/p/IMG_5.CR.XMP" },
            { { "/p/IMG_5.CR.jpg", { "/p/IMG_5.CR.XMP" } }, { "/p/IMG_5.jpg", {} } } },
        { "a hidden name with no other dot is its own stem", { "/p/.jpg", "/p/.hidden.jpg" }, { "/p/.hidden.xmp" },
            { { "/p/.jpg", {} }, { "/p/.hidden.jpg", { "/p/.hidden.xmp" } } } },
        { "two DNGs of one stem: the first is primary, the second a companion",
            { "/p/a.dng", "/p/A.DNG", "/p/a.jpg" }, {},
            { { "/p/a.dng", { "/p/A.DNG", "/p/a.jpg" } } } },
        { "groups keep the order in which their stems first appear, whatever the names sort as",
            { "/p/z.jpg", "/p/b.jpg", "/p/a.jpg", "/p/B.png", "/p/Z.dng", "/o/a.jpg" }, { "/p/A.xmp", "/p/z.XMP" },
            { { "/p/Z.dng", { "/p/z.jpg", "/p/z.XMP" } }, { "/p/b.jpg", { "/p/B.png" } }, { "/p/a.jpg", { "/p/A.xmp" } },
                { "/o/a.jpg", {} } } },
        { "stems that are not text never pair with each other",
            { "/p/a\xFF.jpg", "/p/a\xFE.jpg" }, {},
            { { "/p/a\xFF.jpg", {} }, { "/p/a\xFE.jpg", {} } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        // Each result is compared field by field, after the group count, so a failure shows which
        // group differs.
        auto groups = group_paired_files(c.images, c.sidecars);
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].primary, c.groups[i].primary);
            EXPECT_EQ(groups[i].companions, c.groups[i].companions);
        }
    }
}

TEST(PairFiles, PairedExtensionsAreUpperCasedInOrderWithDuplicates)
{
    // Each extension comes back upper-cased without its dot, one per path in input order, so
    // repeats stay.
    EXPECT_EQ(paired_extensions({ "/p/a.jpg", "/p/a.Xmp", "/p/b.xmp" }), (std::vector<std::string> { "JPG", "XMP", "XMP" }));
}

} // namespace
} // namespace velmora::local_files
