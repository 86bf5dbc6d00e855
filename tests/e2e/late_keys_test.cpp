// Keys typed into a library card's caption while the page is busy, followed at once by a click on
// the next card: the web view hands the page the click before most of those keys. Every key
// typed before the click stays in the first card's caption, none acts as a rating, label or tag
// shortcut on the card clicked, and a key typed after the click is that card's shortcut. Keys
// typed into a space's title on a busy page right before a click on Publish are in the version
// published, and a key typed once Publish has gone with the focus changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/hands.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"

namespace {

using velmora::Json;
using velmora::testing::click_button_script;
using velmora::testing::js_string;
using velmora::testing::page_has_text_script;
using velmora::testing::wait_for_script;

std::string tile(std::string const& name)
{
    return "[aria-label=\"Local images\"] [data-media-id=\"" + name + "\"]";
}

TEST(LateKeys, CaptionKeysTypedBeforeAClickOnTheNextCardStayInTheCaption)
{
    START_STAND_IN_CASE(opening, "vips xdotool");
    auto& app = *opening.app;
    auto folder = app.folder() / "Harbour";
    std::filesystem::create_directories(folder);
    velmora::testing::make_jpeg(folder / "boats.jpg", 64, 48);
    velmora::testing::make_jpeg(folder / "gulls.jpg", 64, 48);

    ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } }));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Select folders"), 15000)) << app.standard_error();
    // The tiles' ids, by file name.
    std::string const ids_by_name = "Object.fromEntries([...document.querySelectorAll('[aria-label=\"Local images\"] [data-media-id]')]"
                                    ".map((card) => [card.querySelector('.filename')?.textContent, card.dataset.mediaId]))";
    ASSERT_TRUE(wait_for_script(app, "const ids = " + ids_by_name + "; return !!ids['boats.jpg'] && !!ids['gulls.jpg'];", 30000))
        << app.standard_error();
    auto ids = app.eval("return " + ids_by_name + ";");
    ASSERT_TRUE(ids) << ids.error();
    auto const boats = tile((*ids)["boats.jpg"].get<std::string>());
    auto const gulls = tile((*ids)["gulls.jpg"].get<std::string>());
    std::string const caption = "document.querySelector('[aria-label=\"Caption\"]')";

    velmora::testing::Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    ASSERT_TRUE(hands.click(boats));
    ASSERT_TRUE(wait_for_script(app, "return !!" + caption + ";", 5000));
    ASSERT_TRUE(hands.click("[aria-label=\"Caption\"]"));
    ASSERT_TRUE(wait_for_script(app, "return document.activeElement === " + caption + ";", 5000));
    hands.type("Hafen 5 bei ");
    auto next_card = hands.centre_of(gulls);
    ASSERT_TRUE(next_card);

    // The page is busy (as while a large folder's previews are read) while the rest is typed and
    // the next card clicked.
    auto busy = app.eval("setTimeout(() => { const end = Date.now() + 2500; while (Date.now() < end) {} }, 100); return true;");
    ASSERT_TRUE(busy) << busy.error();
    velmora::testing::sleep_ms(300);
    hands.type("Nacht, rasp");
    ASSERT_TRUE(hands.click_at(*next_card));
    ASSERT_TRUE(wait_for_script(app, "return " + caption + "?.closest('section')?.getAttribute('aria-label') === 'Edit gulls.jpg';", 15000))
        << app.standard_error();
    // Typed after the click: the clicked card's rating.
    hands.type("2");
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector(" + js_string(gulls + " [aria-label=\"2 of 5 stars\"]") + ");", 5000))
        << app.eval("return document.querySelector(" + js_string(gulls) + ").innerHTML;").value_or(Json()).dump();

    auto gulls_card = app.eval("const card = document.querySelector(" + js_string(gulls) + ");"
                               " return { caption: " + caption + ".value, label: !!card.querySelector('[aria-label^=\"Label\"]'),"
                               " tags: document.querySelectorAll('[aria-label=\"Tags\"] li').length };");
    ASSERT_TRUE(gulls_card) << gulls_card.error();
    EXPECT_EQ(*gulls_card, (Json { { "caption", "" }, { "label", false }, { "tags", 0 } }));
    ASSERT_TRUE(hands.click(boats));
    EXPECT_TRUE(wait_for_script(app, "return " + caption + "?.value === 'Hafen 5 bei Nacht, rasp';", 5000))
        << app.eval("return " + caption + "?.value ?? null;").value_or(Json()).dump();
    velmora::testing::screenshot(app, "library-late-caption-keys");
}

TEST(LateKeys, SpaceTitleKeysTypedBeforeAClickOnPublishArePublished)
{
    START_STAND_IN_CASE(opening, "xdotool curl");
    auto& app = *opening.app;
    std::string const title = "[aria-label=\"Space title\"] [contenteditable=\"true\"]";
    std::string const shown_title = "document.querySelector(" + js_string(title) + ")?.innerText.trim()";
    ASSERT_TRUE(wait_for_script(app,
        "const link = document.createElement('a'); link.href = '/ada'; document.body.append(link); link.click(); link.remove(); return true;", 15000));
    ASSERT_TRUE(wait_for_script(app, "return " + shown_title + " === 'Ada’s space' && !!document.querySelector('button.publish');", 30000))
        << app.standard_error();

    velmora::testing::Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    ASSERT_TRUE(hands.click(title));
    ASSERT_TRUE(wait_for_script(app, "return document.activeElement === document.querySelector(" + js_string(title) + ");", 5000));
    auto publish = hands.centre_of("button.publish");
    ASSERT_TRUE(publish);

    // The page is busy while the rest is typed and Publish clicked: it gets the click first.
    auto busy = app.eval("setTimeout(() => { const end = Date.now() + 2500; while (Date.now() < end) {} }, 100); return true;");
    ASSERT_TRUE(busy) << busy.error();
    velmora::testing::sleep_ms(300);
    // The web view hands keys and pointer events over one at a time, each queue in turn, so the
    // first keys reach the page before the press is over: the press leaves the title, whose save
    // then runs while the button is held.
    ASSERT_TRUE(hands.press("End"));
    hands.type(" at dawn");
    ASSERT_TRUE(hands.click_at(*publish));
    ASSERT_TRUE(wait_for_script(app, page_has_text_script("Space has been published."), 15000))
        << app.eval("return { button: document.querySelector('button.publish')?.outerHTML ?? null, title: " + shown_title + " };")
               .value_or(Json())
               .dump();
    EXPECT_EQ(app.eval("return " + shown_title + ";").value_or(Json()), "Ada’s space at dawn");
    // Publish has gone with the focus: a key typed now is for nothing, not for the title left
    // before the click (whose selection the web view would type at).
    ASSERT_TRUE(app.eval("window.typedAfterPublish = false; addEventListener('keyup', () => (window.typedAfterPublish = true), true); return true;"));
    hands.type("y");
    ASSERT_TRUE(wait_for_script(app, "return window.typedAfterPublish;", 5000));
    EXPECT_EQ(app.eval("return " + shown_title + ";").value_or(Json()), "Ada’s space at dawn");

    auto stored = velmora::parse_json(velmora::testing::call_service_as(*opening.stand_in, "acc-ada", "", "/stack/space-ada"));
    ASSERT_TRUE(stored && stored->is_object());
    auto const& space = stored->contains("data") ? (*stored)["data"] : *stored;
    EXPECT_EQ(space.value("publishedTitle", std::string()), "Ada’s space at dawn") << space.dump();
    velmora::testing::screenshot(app, "space-late-title-keys-published");
}

} // namespace
