// Text typed where no blur saves it, and Ctrl+Q pressed at once, as a person does it: a board
// note typed in its side panel, a board headline typed in its field on the board, the subtitle
// of a print zine's cover typed on the page, and a text of a carousel typed in its box on the
// slide (the headline's field and the carousel's box close when their field loses the focus).
// Either the service has the text before the app ends, or the quit warning names it and the
// user stays until it is saved. After a restart the service holds it and the page shows it.
#include <gtest/gtest.h>

#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/hands.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/shell_command.hpp"

namespace {

using velmora::Json;
using velmora::testing::Hands;
using velmora::testing::js_string;
using velmora::testing::RunningApp;
using velmora::testing::StandInProcess;
using velmora::testing::wait_for_script;

constexpr char const* ada = "acc-ada";

// A planning board of Ada's holding one item.
Json board_holding(Json const& item)
{
    return Json { { "id", "kept-board" }, { "uid", ada }, { "name", "Harbour notes" }, { "type", "planning" }, { "version", 0 },
        { "archivedAt", nullptr }, { "deletesAt", nullptr }, { "content", Json { { "version", 1 }, { "items", Json { { item["id"].get<std::string>(), item } } } } },
        { "thumbnailUrls", Json::array() }, { "publishedBoardIds", Json::array() }, { "stories", Json::array() },
        { "createdAt", 1767607200000 }, { "updatedAt", 1767607200000 }, { "expiresAt", nullptr } };
}

// Ada's print zine as the stand-in's own fixture builds it (its draft is written by the
// interface's block writer), read through node.
Json print_zine()
{
    auto made = velmora::testing::run_shell("cd " + velmora::testing::shell_quoted(VELMORA_WEB_FOLDER)
        + " && node --import tsx --input-type=module -e \"import { printZineFixture } from './stand-in/state.ts';"
          " console.log(JSON.stringify(printZineFixture()));\"");
    if (made.status != 0)
        return nullptr;
    return velmora::parse_json(made.text).value_or(Json());
}

// A carousel of one slide holding one text, "Boats", as the interface's document model makes
// it, read through node.
Json carousel_with_a_text()
{
    auto made = velmora::testing::run_shell("cd " + velmora::testing::shell_quoted(VELMORA_WEB_FOLDER)
        + " && node --import tsx --input-type=module -e \"import { emptyCarousel, newCarouselId } from './src/lib/publish/carousel/document.ts';"
          " const carousel = emptyCarousel(); carousel.slides[0].elements.push({ id: newCarouselId(), type: 'text', text: 'Boats',"
          " x: 0.2, y: 0.45, width: 0.6, height: 0.1, rotation: 0, zIndex: 1, style: { fontFamily: carousel.design.fontFamily,"
          " fontWeight: 400, fontStyle: 'normal', fontSize: 48, lineHeight: 1.25, textAlign: 'left', color: 'dark', padding: 16 } });"
          " console.log(JSON.stringify(carousel));\"");
    if (made.status != 0)
        return nullptr;
    return velmora::parse_json(made.text).value_or(Json());
}

// Calls the service's API as Ada: `curl_args` before the address; the reply's text ("" when it failed).
std::string call_as_ada(StandInProcess const& stand_in, std::string const& curl_args, std::string const& path)
{
    return velmora::testing::call_service_as(stand_in, ada, curl_args, path);
}

// The record the service holds, read through its API as Ada, as JSON text ("" when unread).
std::string stored(StandInProcess const& stand_in, std::string const& path)
{
    return call_as_ada(stand_in, "", path);
}

std::string open_script(std::string const& path)
{
    return "const link = document.createElement('a'); link.href = " + js_string(path)
        + "; document.body.append(link); link.click(); link.remove(); return true;";
}

// Types `text` into the focused field with real keys and presses Ctrl+Q at once. The app ends
// by itself, or warns naming `named_while_saving` (a machine too busy for the save to be taken
// within the quit's wait): the user stays a moment and quits again. Sets `warned`.
void type_and_quit_at_once(RunningApp& app, Hands& hands, std::string const& text, std::string const& named_while_saving, bool& warned)
{
    hands.type(text, "ctrl+q");
    auto stayed = velmora::testing::wait_for_end_staying_while_warned(app, named_while_saving);
    ASSERT_TRUE(stayed) << stayed.error();
    warned = *stayed > 0;
}

// A board item whose text " come in" is typed into, after "Boats".
struct BoardItemTyped {
    Json item;
    char const* what; // as the road's log names it
    char const* editing; // script: whether the item's field holds the caret
    bool caret_to_end; // the field opens with its text selected
};

BoardItemTyped const board_note { Json { { "kind", "note" }, { "id", "kept-item" }, { "x", 0 }, { "y", 0 }, { "text", "<p>Boats</p>" } },
    "note", "return document.activeElement?.classList.contains('note-editor') === true;", false };
BoardItemTyped const board_headline { Json { { "kind", "headline" }, { "id", "kept-item" }, { "x", 0 }, { "y", 0 }, { "text", "Boats" } },
    "headline", "return document.activeElement?.matches('[aria-label=\"Headline\"]') === true;", true };

// Opens `typed`'s field on a board, types into it and quits at once; `busy_ms_per_key` makes the
// page spend that long on each key, so the keys reach it long after they were typed, further
// apart than any pause in typing.
void type_into_a_board_item_and_quit(BoardItemTyped const& typed, int busy_ms_per_key)
{
    START_STAND_IN_CASE(opening, "xdotool curl", { .records = Json { { "board", Json::array({ board_holding(typed.item) }) } } });
    auto& app = *opening.app;
    std::string const node = "[data-board-node=\"kept-item\"]";
    ASSERT_TRUE(wait_for_script(app, open_script("/board/kept-board"), 15000));
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector(" + js_string(node) + ");", 30000)) << app.standard_error();

    // A click selects the item, the next opens its field.
    Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    ASSERT_TRUE(hands.click(node));
    velmora::testing::sleep_ms(400);
    ASSERT_TRUE(hands.click(node));
    ASSERT_TRUE(wait_for_script(app, typed.editing, 10000)) << app.standard_error();
    if (typed.caret_to_end) {
        ASSERT_TRUE(hands.press("End"));
    }
    velmora::testing::screenshot(app, std::string("quit-typed-text-") + typed.what);
    if (busy_ms_per_key > 0) {
        ASSERT_TRUE(wait_for_script(app, "window.addEventListener('keydown', () => { const end = performance.now() + " + std::to_string(busy_ms_per_key)
                + "; while (performance.now() < end); }, true); return true;", 5000));
    }

    bool warned = false;
    type_and_quit_at_once(app, hands, " come in", "not saved yet", warned);
    std::cerr << "[quit road] " << (warned ? "the warning named the " : "this was saved before the app ended: the ") << typed.what << "\n";

    EXPECT_NE(stored(*opening.stand_in, "/board/kept-board").find("Boats come in"), std::string::npos) << stored(*opening.stand_in, "/board/kept-board");
    ASSERT_TRUE(app.restart()) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, open_script("/board/kept-board"), 15000));
    EXPECT_TRUE(wait_for_script(app, "return document.querySelector(" + js_string(node) + ")?.innerText.trim() === 'Boats come in';", 30000))
        << app.eval("return document.querySelector(" + js_string(node) + ")?.innerText ?? null;").value_or(Json()).dump();
}

TEST(QuitTypedText, ABoardNoteTypedInItsPanelIsThereAfterARestart)
{
    type_into_a_board_item_and_quit(board_note, 0);
}

// Keys reach the busy page about 0.4 s apart: the quit waits until the page has received as many
// as the window handed it, however long apart they come.
TEST(QuitTypedText, ABoardNoteTypedOnABusyPageIsThereAfterARestart)
{
    type_into_a_board_item_and_quit(board_note, 400);
}

// The headline's field commits as it loses the focus and then closes. Keys reach the busy page
// about 0.2 s apart, so the last of them come after the quit's first save.
TEST(QuitTypedText, ABoardHeadlineTypedOnABusyPageIsThereAfterARestart)
{
    type_into_a_board_item_and_quit(board_headline, 200);
}

TEST(QuitTypedText, AZineSubtitleTypedOnThePageIsThereAfterARestart)
{
    auto zine = print_zine();
    ASSERT_TRUE(zine.is_object()) << "the print zine fixture could not be read";
    START_STAND_IN_CASE(opening, "xdotool curl", { .records = Json { { "stack", Json::array({ zine }) } } });
    auto& app = *opening.app;
    std::string const path = "/acc-ada/story-ada-zine";
    std::string const subtitle = "[aria-label=\"Subtitle on page 1\"]";
    ASSERT_TRUE(wait_for_script(app, open_script(path), 15000));
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('button' + " + js_string(subtitle) + ");", 30000)) << app.standard_error();

    // A click opens the subtitle for typing on the page; a second puts the caret in it.
    Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    ASSERT_TRUE(hands.click("button" + subtitle));
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('textarea' + " + js_string(subtitle) + ");", 10000));
    ASSERT_TRUE(hands.click("textarea" + subtitle));
    ASSERT_TRUE(hands.press("ctrl+End"));
    ASSERT_TRUE(wait_for_script(app, "return document.activeElement?.matches('textarea' + " + js_string(subtitle) + ") === true;", 10000));

    bool warned = false;
    type_and_quit_at_once(app, hands, " of boats", "not saved yet", warned);
    std::cerr << "[quit road] " << (warned ? "the warning named the text on its way" : "the text was saved before the app ended") << "\n";

    EXPECT_NE(stored(*opening.stand_in, "/stack/story-ada-zine").find("A small zine of boats"), std::string::npos);
    ASSERT_TRUE(app.restart()) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, open_script(path), 15000));
    EXPECT_TRUE(wait_for_script(app, "return document.querySelector('button' + " + js_string(subtitle) + ")?.innerText.trim() === 'A small zine of boats';", 30000))
        << app.eval("return document.querySelector('button' + " + js_string(subtitle) + ")?.innerText ?? null;").value_or(Json()).dump();
}

TEST(QuitTypedText, ACarouselTextTypedInItsBoxIsThereAfterARestart)
{
    auto carousel = carousel_with_a_text();
    ASSERT_TRUE(carousel.is_object()) << "the carousel could not be made";
    START_STAND_IN_CASE(opening, "xdotool curl");
    auto& app = *opening.app;
    std::string const carousel_path = "/stack/story-ada-3/instagram-carousel";
    ASSERT_NE(call_as_ada(*opening.stand_in, "-X PUT -H 'Content-Type: application/json' --data "
                  + velmora::testing::shell_quoted(velmora::dump_json(Json { { "expectedVersion", 0 }, { "document", carousel } })),
                  carousel_path),
        "");
    std::string const text = "[data-element-type=\"text\"]";
    auto open_carousel = [&] {
        ASSERT_TRUE(wait_for_script(app, open_script("/acc-ada/story-ada-3"), 15000));
        ASSERT_TRUE(wait_for_script(app, velmora::testing::click_button_script("Publish…"), 30000)) << app.standard_error();
        ASSERT_TRUE(wait_for_script(app, velmora::testing::click_button_script("Create Assets"), 30000)) << app.standard_error();
        ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector(" + js_string(text) + ");", 30000)) << app.standard_error();
    };
    open_carousel();
    if (HasFatalFailure())
        return;

    // A double click opens the text in its box, all of it selected; End puts the caret after it.
    Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    auto const open_box = "document.querySelector(" + js_string(text) + ").dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;";
    ASSERT_TRUE(wait_for_script(app, open_box, 5000));
    ASSERT_TRUE(wait_for_script(app, "return document.activeElement?.matches(" + js_string(text + " textarea") + ") === true;", 10000));
    ASSERT_TRUE(hands.press("ctrl+End"));
    velmora::testing::screenshot(app, "quit-typed-text-carousel");

    bool warned = false;
    type_and_quit_at_once(app, hands, " come in", "not saved yet", warned);
    std::cerr << "[quit road] " << (warned ? "the warning named the carousel on its way" : "the carousel was saved before the app ended") << "\n";

    EXPECT_NE(stored(*opening.stand_in, carousel_path).find("Boats come in"), std::string::npos) << stored(*opening.stand_in, carousel_path);
    ASSERT_TRUE(app.restart()) << app.standard_error();
    open_carousel();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(wait_for_script(app, open_box, 5000));
    EXPECT_TRUE(wait_for_script(app, "return document.querySelector(" + js_string(text + " textarea") + ")?.value === 'Boats come in';", 30000))
        << app.eval("return document.querySelector(" + js_string(text + " textarea") + ")?.value ?? null;").value_or(Json()).dump();
}

} // namespace
