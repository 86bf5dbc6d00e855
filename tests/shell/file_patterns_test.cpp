/*
 * Checks three helpers behind the shell's file dialogs. The first builds a glob that matches an
 * image extension in any letter case. The second picks the folder a dialog opens in and the folder
 * a finished pick leaves behind. The third decides which saved files go with pictures rather than
 * documents. The globs are checked by running them through fnmatch on sample names.
 */
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "shell/file_patterns.hpp"
#include "support/temp_dir.hpp"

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
    // fnmatch returns 0 on a match. The glob is tied to the end of the name, so a trailing ".xmp"
    // fails, and the four-letter jpeg glob cannot match ".jpg".
    EXPECT_NE(::fnmatch(dng.c_str(), "IMG_1.DNG.xmp", 0), 0);
    EXPECT_NE(::fnmatch(jpeg.c_str(), "IMG_1.jpg", 0), 0);
}

TEST(FileDialogFolders, ADialogOpensWhereTheLastPickOrSaveWasElseInTheUsersFoldersElseAtHome)
{
    testing::TempDir folders;
    auto home = folders.path() / "home";
    auto trip = folders.path() / "Trip";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(trip);
    // starting_folder takes the last folder if it still exists, then the first listed user folder
    // that exists, then home.
    EXPECT_EQ(starting_folder({}, home), home) << "nothing picked yet";
    EXPECT_EQ(starting_folder(trip, home), trip);
    EXPECT_EQ(starting_folder(folders.path() / "gone", home), home) << "a folder removed since";

    auto documents = folders.path() / "Documents";
    auto pictures = folders.path() / "Pictures";
    std::filesystem::create_directories(pictures);
    // Documents does not exist yet here, so the next folder in the list is taken.
    EXPECT_EQ(starting_folder({}, home, { documents, pictures }), pictures) << "no documents folder: the next one";
    std::filesystem::create_directories(documents);
    EXPECT_EQ(starting_folder({}, home, { documents, pictures }), documents);
    EXPECT_EQ(starting_folder(trip, home, { documents, pictures }), trip) << "the folder saved to last first";
    EXPECT_EQ(starting_folder({}, home, { {}, folders.path() / "gone" }), home) << "no user folders set up";

    // The flag says folders were picked: then the first path is itself the folder, otherwise the
    // folder holding the first file is.
    EXPECT_EQ(folder_of_pick({ trip, home }, true), trip) << "the first picked folder itself";
    EXPECT_EQ(folder_of_pick({ trip / "IMG_1.JPG" }, false), trip) << "the folder of a picked file";
    EXPECT_EQ(folder_of_pick({}, true), std::filesystem::path()) << "a cancelled dialog";
}

TEST(FileDialogFolders, PhotosAndZipsGoWithPicturesEverythingElseWithDocuments)
{
    for (auto const* name : { "carousel.zip", "Harbour.ZIP", "qr-code-b1.png", "qr-code-b1.svg", "slide.jpg" })
        EXPECT_TRUE(is_pictures_file(name)) << name;
    // A bare "zip" with no dot and a ".zip" that is not at the end are not matched.
    for (auto const* name : { "zine-print-sheets.pdf", "link-list.csv", "zip", "notes.zip.txt", "" })
        EXPECT_FALSE(is_pictures_file(name)) << name;
}

} // namespace
} // namespace velmora::shell
