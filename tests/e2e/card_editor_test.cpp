// The card editor in the real window at 1280 x 800, driven by real pointer and key events
// (xdotool through the X server, as a user's hands) while camera-sized previews are still being
// read: a click on a tile opens the editor where the user sees it, and a tag typed into "Add tag"
// arrives whole, its first letter included, with nothing going into the caption.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/hands.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::click_button_script;
using velmora::testing::Hands;
using velmora::testing::RunningApp;
using velmora::testing::wait_for_script;

constexpr int photos = 16;

// With VELMORA_E2E_SCREENSHOTS naming a folder, a picture of the screen goes there.
void take_screenshot(RunningApp& app, std::string const& name)
{
    char const* folder = std::getenv("VELMORA_E2E_SCREENSHOTS");
    if (folder && *folder)
        (void)app.run_tool({ "import", "-window", "root", (std::filesystem::path(folder) / (name + ".png")).string() });
}

TEST(CardEditor, OpensInViewAndTakesATypedTagWholeWhilePreviewsLoad)
{
    if (!velmora::testing::display_available())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (auto missing = velmora::testing::missing_for_stand_in_case("vips xdotool"); !missing.empty())
        GTEST_SKIP() << missing;
    velmora::testing::TempDir scratch;
    auto folder = scratch.path() / "Harbour";
    std::filesystem::create_directories(folder);
    velmora::testing::make_camera_jpegs(folder, photos, 2);

    auto opening = velmora::testing::start_stand_in_case();
    ASSERT_TRUE(opening.has_value()) << opening.error();
    auto& app = *opening->app;
    Hands hands(app);
    ASSERT_TRUE(hands.find_window());

    ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } }));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Select folders"), 60000));
    ASSERT_TRUE(wait_for_script(app, "return document.querySelectorAll('[aria-label=\"Local images\"] [data-media-id]').length >= 8;", 120000))
        << app.how_it_ended();
    take_screenshot(app, "card-editor-closed");

    // The third tile: a click on its picture, away from the tools.
    ASSERT_TRUE(hands.click("[aria-label=\"Local images\"] [role=\"listitem\"]:nth-child(3) img, "
                            "[aria-label=\"Local images\"] [role=\"listitem\"]:nth-child(3) .filename"));
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('.card-editor [aria-label=\"Add tag\"]');", 20000)) << app.how_it_ended();
    // Time to paint while the web process decodes previews, for the picture.
    velmora::testing::sleep_ms(2000);
    take_screenshot(app, "card-editor-open");
    auto seen = app.eval(R"js(
const editor = document.querySelector('.card-editor');
const box = editor.getBoundingClientRect();
const field = editor.querySelector('[aria-label="Add tag"]').getBoundingClientRect();
const atField = document.elementFromPoint(field.left + field.width / 2, field.top + field.height / 2);
const images = [...document.querySelectorAll('[aria-label="Local images"] img')];
return { top: box.top, bottom: box.bottom, height: innerHeight, width: innerWidth,
         fieldReachable: atField?.getAttribute('aria-label') === 'Add tag',
         decoded: images.filter((image) => image.complete && image.naturalWidth > 0).length };
)js");
    ASSERT_TRUE(seen) << seen.error();
    std::printf("window %d x %d, editor %.0f..%.0f, previews decoded when typing: %d of %d\n", (*seen)["width"].get<int>(),
        (*seen)["height"].get<int>(), (*seen)["top"].get<double>(), (*seen)["bottom"].get<double>(), (*seen)["decoded"].get<int>(), photos);
    EXPECT_GE((*seen)["top"].get<double>(), 0);
    EXPECT_LE((*seen)["bottom"].get<double>(), (*seen)["height"].get<double>()) << "the editor ends below the window";
    EXPECT_TRUE((*seen)["fieldReachable"].get<bool>()) << "\"Add tag\" is covered or out of view";

    // Two tags, each typed into the field right after a click on it.
    for (std::string tag : { "harbour", "gulls" }) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(hands.click(".card-editor [aria-label=\"Add tag\"]"));
        // WebKit sends a key at once but holds a click until the page has answered the pointer
        // move before it, so on a busy machine a key typed right after a click can reach the
        // page first. Type once the click has landed, as a user does who sees the caret.
        ASSERT_TRUE(wait_for_script(app, "return document.activeElement?.getAttribute('aria-label') === 'Add tag';", 10000))
            << "the click did not put the caret into \"Add tag\"";
        hands.type(tag, "Return");
        EXPECT_TRUE(wait_for_script(app,
            "return [...document.querySelectorAll('.card-editor [aria-label=\"Tags\"] li span')].some((tag) => tag.textContent === "
                + velmora::dump_json(Json(tag)) + ");",
            10000))
            << "tag not added whole; the editor shows "
            << app.eval("return { tags: [...document.querySelectorAll('.card-editor [aria-label=\"Tags\"] li span')].map((t) => t.textContent),"
                        " caption: document.querySelector('.card-editor textarea')?.value ?? null,"
                        " draft: document.querySelector('.card-editor [aria-label=\"Add tag\"]')?.value ?? null };")
                   .value_or(Json())
                   .dump();
    }
    auto caption = app.eval("return document.querySelector('.card-editor textarea').value;");
    ASSERT_TRUE(caption) << caption.error();
    EXPECT_EQ(*caption, "") << "typed letters went into the caption";
    EXPECT_EQ(app.how_it_ended(), "still running");
}

} // namespace
