// Quitting while background work hangs: an ExifTool that never exits neither keeps the process
// (and its instance lock) alive nor outlives it; and the ExifTool the app starts inherits no
// descriptor of the app's.
#include <gtest/gtest.h>

#include <string>

#include "e2e/app_driver.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::read_text;
using velmora::testing::sleep_ms;

// Polls every 50 ms for up to 30 s; the last check runs after the loop, so a file that appears on
// the final sleep still counts.
bool wait_for_file(std::filesystem::path const& path)
{
    for (int waited = 0; waited < 30000 && !std::filesystem::exists(path); waited += 50)
        sleep_ms(50);
    return std::filesystem::exists(path);
}

// Removes trailing newlines and spaces, so "4242\n" written by `echo $$` becomes "4242" before it
// is put into a /proc path.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Gone, or a zombie waiting for whoever adopted it.
bool process_ended(std::string const& pid)
{
    for (int waited = 0; waited < 10000; waited += 50) {
        // An empty read means the /proc entry is gone. The state letter follows the last ") "
        // because the command name in parentheses may itself hold spaces or parentheses: "4242
        // (sh) Z ..." gives 'Z'.
        auto stat = read_text("/proc/" + pid + "/stat");
        auto state = stat.rfind(") ");
        if (stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z'))
            return true;
        sleep_ms(50);
    }
    return false;
}

TEST(Quitting, AHungExifToolNeitherKeepsTheProcessAliveNorOutlivesIt)
{
    velmora::testing::TempDir tools;
    velmora::testing::FakeExifTool fake(tools / "exiftool");
    auto started = tools / "started";
    auto descriptors = tools / "descriptors";
    // `ls` lists what a child of the tool inherits: 0-2 and its own listing of /proc, nothing else.
    fake.reply({ .shell = "ls -l /proc/self/fd/ > '" + descriptors.string() + "'; echo $$ > '" + started.string()
                     + "'; trap '' TERM; while :; do sleep 1; done" });
    velmora::testing::AppOptions options;
    options.exiftool = fake.program();
    START_APP(app, options);

    auto photo = tools / "IMG_1.jpg";
    velmora::testing::make_jpeg(photo);
    ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ photo.string() }) } }));
    auto picked = velmora::testing::invoke(app, "pick_import_files");
    ASSERT_TRUE(picked && picked->is_array() && picked->size() == 1) << (picked ? picked->dump() : picked.error());
    auto id = (*picked)[0]["id"].get<std::string>();
    // The call is left running and its rejection is swallowed, so the page stays busy with
    // ExifTool while the test goes on.
    auto fired = app.eval("window.__VELMORA__.invoke('read_exif', { imageId: " + velmora::dump_json(Json(id))
        + " }).catch(() => {}); return true");
    ASSERT_TRUE(fired) << fired.error();
    // The fake writes this file only once it is running, so from here on ExifTool is hung in its
    // loop.
    ASSERT_TRUE(wait_for_file(started)) << app.standard_error();
    ASSERT_TRUE(wait_for_file(descriptors));

    EXPECT_EQ(app.quit(), 0) << "the app must end on its own\n" << app.standard_error();
    EXPECT_TRUE(process_ended(trimmed(read_text(started)))) << "the hung ExifTool ends with the app";

    std::string inherited;
    auto listing = read_text(descriptors);
    // Walks the listing line by line; a last line without a newline moves `start` to the end.
    for (std::size_t start = 0; start < listing.size();) {
        auto end = listing.find('\n', start);
        auto line = listing.substr(start, end - start);
        start = end == std::string::npos ? listing.size() : end + 1;
        // Lines without " -> ", such as the "total" header, are not descriptors.
        auto arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        // The descriptor number is the word just before the arrow, as in "... 64 Jan 1 3 ->
        // /dev/null", which gives "3".
        auto name_start = line.rfind(' ', arrow - 1) + 1;
        auto fd = line.substr(name_start, arrow - name_start);
        bool standard = fd == "0" || fd == "1" || fd == "2";
        bool own_listing = line.find(" -> /proc/") != std::string::npos;
        if (!standard && !own_listing)
            inherited += line + "\n";
    }
    EXPECT_EQ(inherited, "") << "descriptors the app handed to ExifTool";
}

} // namespace
