// Annotation and export in the real app under Xvfb: signed in at the local stand-in, the user
// picks a folder of generated photos through the scripted dialog, has it annotated by the
// stand-in, rates a card 5 with the key and approves it; ExifTool then reads the stand-in's
// caption and tags from the JPEG. Then "Selected" is exported to a folder picked through the
// scripted dialog: the page sees "started" and "done" progress events, the file exists with
// the caption copied, and the summary counts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::click_button_script;
using velmora::testing::page_has_text_script;
using velmora::testing::run_shell;
using velmora::testing::wait_for_script;

std::string shell_quote(std::string const& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TEST(Library, AnnotatedPhotoIsApprovedIntoTheFileAndExportedWithItsCaption)
{
    START_STAND_IN_CASE(opening, "vips exiftool");
    auto& app = *opening.app;

    auto folder = app.folder() / "Summer Trip";
    std::filesystem::create_directories(folder);
    auto photo = folder / "boats.jpg";
    velmora::testing::make_jpeg(photo, 64, 48);

    auto answered = app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } });
    ASSERT_TRUE(answered.has_value()) << answered.error();
    ASSERT_TRUE(wait_for_script(app, click_button_script("Select folders"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app,
        "const image = document.querySelector('[aria-label=\"Local images\"] [data-media-id] img');"
        "return !!image && image.complete && image.naturalWidth > 0;",
        20000))
        << app.standard_error();

    ASSERT_TRUE(wait_for_script(app, click_button_script("Annotate"), 10000));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Generate Tags"), 10000));
    ASSERT_TRUE(wait_for_script(app, page_has_text_script("Stand-in caption 1: boats"), 30000)) << app.standard_error();

    // The keys act on the card last clicked; "5" rates it.
    ASSERT_TRUE(wait_for_script(app,
        "const tile = document.querySelector('[aria-label=\"Local images\"] [data-media-id]');"
        "if (!tile) return false; tile.dispatchEvent(new MouseEvent('mouseenter'));"
        "document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '5', bubbles: true })); return true;",
        5000));
    ASSERT_TRUE(wait_for_script(app,
        "const button = document.querySelector('[aria-label=\"Approve captions and tags\"]');"
        "if (!button || button.disabled) return false; button.click(); return true;",
        10000));
    ASSERT_TRUE(wait_for_script(app, page_has_text_script("Wrote metadata for \u2068boats.jpg\u2069"), 30000)) << app.standard_error();

    auto written = run_shell("exiftool -s3 -XMP-dc:Description -XMP-dc:Subject -XMP:Rating " + shell_quote(photo.string()));
    ASSERT_EQ(written.status, 0) << written.text;
    EXPECT_NE(written.text.find("Stand-in caption 1: boats"), std::string::npos) << written.text;
    EXPECT_NE(written.text.find("stand-in"), std::string::npos) << written.text;

    // Every shown image is approved, so "Back" asks nothing.
    ASSERT_TRUE(wait_for_script(app, click_button_script("Back"), 10000));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Export"), 10000));
    auto events_ready = app.eval(
        "window.__exportEvents = [];"
        "await window.__VELMORA__.listen('export-progress', (event) => window.__exportEvents.push(event.payload.status));"
        "return true;");
    ASSERT_TRUE(events_ready.has_value()) << events_ready.error();

    auto target = app.folder() / "Card";
    std::filesystem::create_directories(target);
    answered = app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ target.string() }) } });
    ASSERT_TRUE(answered.has_value()) << answered.error();
    ASSERT_TRUE(wait_for_script(app, click_button_script("Select folder"), 10000));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Export 1 image"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, page_has_text_script("1 exported · 0 already done · 0 failed"), 60000)) << app.standard_error();

    auto events = app.eval("return window.__exportEvents;");
    ASSERT_TRUE(events.has_value()) << events.error();
    EXPECT_EQ(*events, Json::array({ "started", "done" }));

    std::filesystem::path exported;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(target))
        if (entry.is_regular_file() && entry.path().filename() == "boats.jpg")
            exported = entry.path();
    ASSERT_FALSE(exported.empty()) << "no exported boats.jpg under " << target;
    EXPECT_NE(exported.string().find("/export/selected-2532/"), std::string::npos) << exported;
    auto copied = run_shell("exiftool -s3 -XMP-dc:Description " + shell_quote(exported.string()));
    EXPECT_NE(copied.text.find("Stand-in caption 1: boats"), std::string::npos) << copied.text;
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
