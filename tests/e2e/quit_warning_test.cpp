// Quitting the real app asks the page what it would lose. A rating set on a library card is not
// in its file until an approval writes it: Ctrl+Q then warns, naming it, and the user may stay
// (the app keeps running, the rating with it) or quit anyway (the app ends). Text typed in a story
// while the service refuses to save it is named too, and once the service takes it Quit no longer
// asks. With nothing unsaved Quit ends the app at once; a page that does not answer in time
// has the user asked instead (it may be busy with keys just typed), and its late answer still
// counts. A running export is named in every warning with its count as it stands, and once it has
// ended a warning that named only the export gives way to the quit. Keys typed into a frame, which
// the page never receives, are not named at a quit. Text typed into a story right before Ctrl+Q
// is saved before the app ends, or, when the service is slow to take it, named while its save is
// on its way; a restart shows it. After "Stay" typing goes on where the caret was.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "e2e/app_driver.hpp"
#include "e2e/hands.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"
#include "support/shell_command.hpp"

namespace {

using velmora::Json;
using velmora::testing::click_button_script;
using velmora::testing::js_string;
using velmora::testing::Hands;
using velmora::testing::RunningApp;
using velmora::testing::wait_for_quit_warning;
using velmora::testing::wait_for_script;

TEST(QuitWarning, AnUnwrittenRatingIsNamedAndTheUserMayStayOrQuitAnyway)
{
    START_STAND_IN_CASE(opening, "vips xdotool");
    auto& app = *opening.app;
    auto folder = app.folder() / "Harbour";
    std::filesystem::create_directories(folder);
    velmora::testing::make_jpeg(folder / "boats.jpg", 64, 48);

    ASSERT_TRUE(app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } }));
    ASSERT_TRUE(wait_for_script(app, click_button_script("Select folders"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('[aria-label=\"Local images\"] [data-media-id] img');", 30000))
        << app.standard_error();

    // "5" rates the card last pointed at.
    ASSERT_TRUE(wait_for_script(app,
        "const tile = document.querySelector('[aria-label=\"Local images\"] [data-media-id]');"
        "if (!tile) return false; tile.dispatchEvent(new MouseEvent('mouseenter'));"
        "document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '5', bubbles: true })); return true;",
        5000));

    Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    ASSERT_TRUE(hands.press("ctrl+q"));
    auto text = wait_for_quit_warning(app);
    EXPECT_NE(text.find("1 photo has edits that are not written into its file yet"), std::string::npos) << text;
    velmora::testing::screenshot(app, "quit-warning");

    ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", false } }));
    velmora::testing::sleep_ms(1000);
    EXPECT_EQ(app.how_it_ended(), "still running");
    auto answers = app.eval("return document.querySelectorAll('[aria-label=\"Local images\"] [data-media-id]').length;");
    ASSERT_TRUE(answers) << answers.error();
    EXPECT_EQ(*answers, 1);

    // The menu's Quit asks again; this time the user quits anyway.
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    text = wait_for_quit_warning(app);
    EXPECT_NE(text.find("not written into its file yet"), std::string::npos) << text;
    ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", true } }));
    EXPECT_EQ(app.wait_for_end(15000), 0) << app.how_it_ended() << "\n" << app.standard_error();
}

TEST(QuitWarning, TextTheServiceHasNotTakenIsNamedUntilItIsSaved)
{
    START_STAND_IN_CASE(opening, "curl");
    auto& app = *opening.app;
    auto const& stand_in = *opening.stand_in;
    std::string const story = "/acc-ada/story-ada-1";

    ASSERT_TRUE(wait_for_script(app,
        "const link = document.createElement('a'); link.href = " + js_string(story) + "; document.body.append(link); link.click(); link.remove(); return true;",
        15000));
    std::string const title_field = "document.querySelector('.story-heading .ProseMirror')";
    ASSERT_TRUE(wait_for_script(app, "return !!" + title_field + "?.editor;", 30000)) << app.standard_error();

    // Every save fails until the rule goes; the title is typed and the field left.
    ASSERT_TRUE(velmora::testing::post_to_stand_in(stand_in, "/__standin/fail",
        Json { { "pathPattern", "^/api/action$" }, { "method", "POST" }, { "times", 0 }, { "status", 500 } }));
    ASSERT_TRUE(wait_for_script(app,
        "const field = " + title_field + "; const editor = field.editor;"
        " field.dispatchEvent(new FocusEvent('focus')); editor.commands.insertContentAt(editor.state.doc.content.size - 1, ' at dawn');"
        " field.dispatchEvent(new FocusEvent('blur')); return true;",
        5000));
    ASSERT_TRUE(wait_for_script(app, velmora::testing::page_has_text_script("Not saved yet — trying again…"), 15000)) << app.standard_error();
    velmora::testing::screenshot(app, "quit-warning-unsaved-text");

    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    auto text = wait_for_quit_warning(app);
    EXPECT_NE(text.find("1 edit is not saved yet: the service has not taken it"), std::string::npos) << text;
    velmora::testing::screenshot(app, "quit-warning-unsaved-edit");
    ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", false } }));

    // The service answers again: the text is saved, and Quit no longer asks.
    auto cleared = velmora::testing::run_shell("curl -sf -X DELETE " + velmora::testing::shell_quoted(stand_in.api_origin() + "/__standin/fail"));
    ASSERT_EQ(cleared.status, 0) << cleared.text;
    ASSERT_TRUE(wait_for_script(app, "return !document.body.innerText.includes('Not saved yet — trying again…');", 60000)) << app.standard_error();
    (void)app.eval("setTimeout(() => location.reload(), 50); return true");
    ASSERT_TRUE(wait_for_script(app, "return " + title_field + "?.innerText.trim() === 'Morning at the harbour at dawn';", 30000)) << app.standard_error();
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    EXPECT_EQ(app.wait_for_end(15000), 0) << app.how_it_ended() << "\n" << app.standard_error();
}

// Quit saves the field being typed in by leaving it and gives it the focus back for the user who
// stays: the caret comes back where it was in an input, a text area and a rich-text field, so
// the next keys land there and not in front of the text.
TEST(QuitWarning, AfterStayTypingGoesOnWhereTheCaretWas)
{
    START_STAND_IN_CASE(opening, "xdotool");
    auto& app = *opening.app;
    ASSERT_TRUE(wait_for_script(app,
        "const link = document.createElement('a'); link.href = '/acc-ada/story-ada-1'; document.body.append(link); link.click(); link.remove(); return true;",
        15000));
    std::string const title = "document.querySelector('.story-heading .ProseMirror')";
    ASSERT_TRUE(wait_for_script(app, "return " + title + "?.innerText.trim() === 'Morning at the harbour';", 30000)) << app.standard_error();
    // Saves fail and a text slot is edited, so every quit names that edit and the user can stay.
    ASSERT_TRUE(velmora::testing::post_to_stand_in(*opening.stand_in, "/__standin/fail",
        Json { { "pathPattern", "^/api/action$" }, { "method", "POST" }, { "times", 0 }, { "status", 500 } }));
    ASSERT_TRUE(wait_for_script(app,
        "const field = document.querySelector('[data-slot-id=\"story-ada-1-b1-s2\"] .ProseMirror'); const editor = field?.editor;"
        " if (!editor) return false; field.dispatchEvent(new FocusEvent('focus')); editor.commands.insertContentAt(1, 'Boats');"
        " field.dispatchEvent(new FocusEvent('blur')); return true;",
        5000));
    ASSERT_TRUE(wait_for_script(app, velmora::testing::page_has_text_script("Not saved yet — trying again…"), 15000)) << app.standard_error();
    ASSERT_TRUE(app.eval("for (const [tag, id] of [['input', 'caret-input'], ['textarea', 'caret-area']]) {"
                         " const field = document.createElement(tag); field.id = id; field.value = 'Morning at the harbour';"
                         " field.style = 'position: fixed; right: 20px; width: 260px; z-index: 9999; top: ' + (id === 'caret-input' ? 120 : 170) + 'px';"
                         " document.body.append(field); } return true;"));

    struct Field {
        char const* name;
        std::string selector;
        // Puts the caret after "Morning" in the focused field.
        std::string place_caret;
        std::string text;
    };
    Field const fields[] = {
        { "rich-text title", ".story-heading .ProseMirror", title + ".editor.commands.setTextSelection(8);", title + ".innerText.trim()" },
        { "input", "#caret-input", "document.activeElement.setSelectionRange(7, 7);", "document.querySelector('#caret-input').value" },
        { "text area", "#caret-area", "document.activeElement.setSelectionRange(7, 7);", "document.querySelector('#caret-area').value" },
    };
    Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    for (auto const& field : fields) {
        SCOPED_TRACE(field.name);
        ASSERT_TRUE(hands.click(field.selector));
        ASSERT_TRUE(wait_for_script(app, "return document.activeElement === document.querySelector(" + js_string(field.selector) + ");", 5000));
        // The page is busy as the quit gives the field its focus back: WebKit has put the caret at
        // the field's start by then, and the rich-text editor no longer takes that for the
        // focus's doing but for the user's.
        ASSERT_TRUE(app.eval(field.place_caret + " document.activeElement.addEventListener('focus', () => {"
                                                  " const end = performance.now() + 400; while (performance.now() < end) {} }, { once: true });"
                                                  " return true;"));
        ASSERT_TRUE(hands.press("ctrl+q"));
        auto text = wait_for_quit_warning(app);
        ASSERT_NE(text.find("not saved yet"), std::string::npos) << text << "\n" << app.standard_error();
        ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", false } }));
        velmora::testing::sleep_ms(500);
        hands.type(" early");
        EXPECT_TRUE(wait_for_script(app, "return " + field.text + " === 'Morning early at the harbour';", 5000))
            << app.eval("return " + field.text + ";").value_or(Json()).dump();
    }
}

// A person clicks into a story's text, types a sentence and presses Ctrl+Q at once. Either the
// save is taken before the app ends, or the warning names it: the user stays until the service
// has it, and quits then. Either way a restart shows the sentence. `warned` says which it was.
void type_then_quit_at_once(velmora::testing::StandInCase& opening, bool& warned)
{
    auto& app = *opening.app;
    std::string const story = "/acc-ada/story-ada-1";
    std::string const open_story = "const link = document.createElement('a'); link.href = " + js_string(story)
        + "; document.body.append(link); link.click(); link.remove(); return true;";
    std::string const text_slot = "[data-slot-id=\"story-ada-1-b1-s2\"] .ProseMirror";
    std::string const sentence = "Boats come in at dawn";

    ASSERT_TRUE(wait_for_script(app, open_story, 15000));
    ASSERT_TRUE(wait_for_script(app,
        "const field = document.querySelector(" + js_string(text_slot) + "); if (!field?.editor) return false;"
        " field.scrollIntoView({ block: 'center' }); return true;",
        30000))
        << app.standard_error();

    Hands hands(app);
    ASSERT_TRUE(hands.find_window());
    ASSERT_TRUE(hands.click(text_slot));
    ASSERT_TRUE(wait_for_script(app, "return document.activeElement === document.querySelector(" + js_string(text_slot) + ");", 5000));
    hands.type(sentence);
    ASSERT_TRUE(hands.press("ctrl+q"));

    // A busy page takes the keys in more than one run, each saved as an edit of its own, and
    // names those it has not received yet: every warning says what is "not saved yet".
    auto stayed = velmora::testing::wait_for_end_staying_while_warned(app, "not saved yet");
    ASSERT_TRUE(stayed) << stayed.error();
    warned = *stayed > 0;

    ASSERT_TRUE(app.restart()) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, open_story, 15000));
    EXPECT_TRUE(wait_for_script(app,
        "return document.querySelector(" + js_string(text_slot) + ")?.innerText.trim() === " + js_string(sentence) + ";", 30000))
        << app.eval("return document.querySelector(" + js_string(text_slot) + ")?.innerText ?? null;").value_or(Json()).dump() << "\n"
        << app.standard_error();
}

TEST(QuitWarning, TextTypedRightBeforeQuitIsThereAfterARestart)
{
    START_STAND_IN_CASE(opening, "xdotool");
    bool warned = false;
    type_then_quit_at_once(opening, warned);
    // A quick service takes the save before the app ends; a machine too busy for that warns.
    std::cerr << "[quit road] " << (warned ? "the warning named the text on its way" : "the text was saved before the app ended") << "\n";
}

TEST(QuitWarning, TextWhoseSaveIsSlowIsNamedAndThereAfterARestart)
{
    START_STAND_IN_CASE(opening, "xdotool");
    // The service takes the save, but only after longer than quitting waits for it.
    ASSERT_TRUE(velmora::testing::post_to_stand_in(*opening.stand_in, "/__standin/fail",
        Json { { "pathPattern", "^/api/action$" }, { "method", "POST" }, { "times", 1 }, { "delayMs", 4000 } }));
    bool warned = false;
    type_then_quit_at_once(opening, warned);
    EXPECT_TRUE(warned);
}

TEST(QuitWarning, WithNothingUnsavedQuitEndsTheAppAtOnce)
{
    START_APP(app);
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    EXPECT_EQ(app.wait_for_end(15000), 0) << app.how_it_ended() << "\n" << app.standard_error();
}

// Keeps the page's thread busy for `seconds` from a moment after this returns: it cannot answer.
void keep_page_busy(RunningApp& app, int seconds)
{
    auto busy = app.eval("setTimeout(() => { const end = Date.now() + " + std::to_string(seconds * 1000)
        + "; while (Date.now() < end) {} }, 100); return true;");
    ASSERT_TRUE(busy) << busy.error();
    velmora::testing::sleep_ms(500);
}

std::string const page_silent = "The page is not answering, so unsaved text may be lost.";

TEST(QuitWarning, APageThatDoesNotAnswerHasTheUserAskedWhoMayStayOrQuitAnyway)
{
    START_APP(app);
    keep_page_busy(app, 60);
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    auto text = wait_for_quit_warning(app);
    EXPECT_NE(text.find(page_silent), std::string::npos) << text << "\n" << app.how_it_ended() << "\n" << app.standard_error();
    EXPECT_NE(app.standard_error().find("did not answer"), std::string::npos) << app.standard_error();
    velmora::testing::screenshot(app, "quit-warning-page-silent");

    ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", false } }));
    velmora::testing::sleep_ms(1000);
    EXPECT_EQ(app.how_it_ended(), "still running");

    // Still silent at the next Quit: this time the user quits anyway.
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    text = wait_for_quit_warning(app);
    EXPECT_NE(text.find(page_silent), std::string::npos) << text;
    ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", true } }));
    EXPECT_EQ(app.wait_for_end(15000), 0) << app.how_it_ended() << "\n" << app.standard_error();
}

// The warning's text once it names `named` (it is shown afresh while it is open), or the last
// text seen when it did not within `timeout_ms`.
std::string wait_for_quit_warning_naming(RunningApp& app, std::string const& named, int timeout_ms = 15000)
{
    std::string text;
    for (int waited = 0; waited < timeout_ms; waited += 100) {
        auto warning = app.request(Json { { "op", "quit_warning" } });
        if (warning && warning->value("open", false))
            text = (*warning)["text"].get<std::string>();
        if (text.find(named) != std::string::npos)
            return text;
        velmora::testing::sleep_ms(100);
    }
    return text;
}

// Quitting stops an export before its next photo: the warning names it though the page names
// nothing, and so does the one asked while the page does not answer, each with the count as it
// stands, which follows the export while the warning is open.
TEST(QuitWarning, ARunningExportIsNamedWithItsCountAsItStandsAlsoWhenThePageIsSilent)
{
    START_APP(app);
    auto export_at = [&](int done) { return app.request(Json { { "op", "running_export" }, { "done", done }, { "total", 300 } }); };
    ASSERT_TRUE(export_at(135));
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    auto text = wait_for_quit_warning(app);
    EXPECT_NE(text.find("An export is running: 135 of 300 photos done"), std::string::npos) << text << "\n" << app.standard_error();
    ASSERT_TRUE(export_at(195));
    text = wait_for_quit_warning_naming(app, "An export is running: 195 of 300 photos done");
    EXPECT_NE(text.find("An export is running: 195 of 300 photos done"), std::string::npos) << text;
    ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", false } }));

    keep_page_busy(app, 60);
    ASSERT_TRUE(export_at(210));
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    text = wait_for_quit_warning(app);
    EXPECT_NE(text.find(page_silent), std::string::npos) << text << "\n" << app.standard_error();
    EXPECT_NE(text.find("An export is running: 210 of 300 photos done"), std::string::npos) << text;
    ASSERT_TRUE(export_at(230));
    text = wait_for_quit_warning_naming(app, "An export is running: 230 of 300 photos done");
    EXPECT_NE(text.find("An export is running: 230 of 300 photos done"), std::string::npos) << text;
    EXPECT_NE(text.find(page_silent), std::string::npos) << text;
    ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", true } }));
    EXPECT_EQ(app.wait_for_end(15000), 0) << app.how_it_ended() << "\n" << app.standard_error();
}

// Quitting is held up by nothing but the export: once it has ended, the warning gives way to the
// quit asked afresh, and the page, with nothing unsaved, lets the app end.
TEST(QuitWarning, AWarningThatNamedOnlyTheExportQuitsOnceTheExportHasEnded)
{
    START_APP(app);
    ASSERT_TRUE(app.request(Json { { "op", "running_export" }, { "done", 135 }, { "total", 300 } }));
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    auto text = wait_for_quit_warning(app);
    EXPECT_NE(text.find("An export is running: 135 of 300 photos done"), std::string::npos) << text << "\n" << app.standard_error();
    ASSERT_TRUE(app.request(Json { { "op", "running_export" } }));
    EXPECT_EQ(app.wait_for_end(15000), 0) << wait_for_quit_warning(app, 1000) << "\n" << app.how_it_ended() << "\n" << app.standard_error();
}

// A sandboxed frame holding a field, as the e-mail preview is, and a field of the page's own;
// once the frame has loaded.
std::string const frame_and_field = R"js(
const frame = document.createElement('iframe');
frame.id = 'quit-frame';
frame.setAttribute('sandbox', 'allow-popups');
frame.srcdoc = '<body style="margin:0"><input style="box-sizing:border-box;width:100%;height:100vh;font-size:24px"></body>';
frame.style = 'position: fixed; left: 40px; top: 120px; width: 400px; height: 80px; z-index: 99999; border: 0';
const field = document.createElement('input');
field.id = 'quit-field';
field.style = 'position: fixed; left: 40px; top: 240px; width: 400px; height: 40px; z-index: 99999';
const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
document.body.append(frame, field);
await loaded;
return true;
)js";

// Keys typed into a frame of the page never reach the page's own count of keys. Ctrl+Q awaits
// none of them, with the focus still in the frame or back on the page by a click, and quits at
// once; a key handed to the page that it has not received is named all the same.
TEST(QuitWarning, KeysTypedIntoAFrameAreNotNamedAtALaterQuit)
{
    START_APP(app);
    if (velmora::testing::run_shell("command -v xdotool").status != 0)
        GTEST_SKIP() << "needs xdotool";
    struct FrameCase {
        char const* name;
        bool click_back;
        // Typed into the page's field after the click back.
        char const* page_keys;
        // A key handed to the page that never reaches it.
        bool unseen_key;
    };
    FrameCase const cases[] = {
        { "with the focus still in the frame", false, "", false },
        { "back on the page by a click, keys typed there since", true, "boats", false },
        { "back on the page, a key it never received", true, "boats", true },
    };
    bool first = true;
    for (auto const& frame_case : cases) {
        SCOPED_TRACE(frame_case.name);
        if (!std::exchange(first, false)) {
            ASSERT_TRUE(app.restart()) << app.standard_error();
        }
        auto placed = app.eval(frame_and_field);
        ASSERT_TRUE(placed) << placed.error();
        Hands hands(app);
        ASSERT_TRUE(hands.find_window());
        // The focus goes where a real click puts it. Right after a restart on a loaded machine
        // the first click can be lost (the page had the focus and the frame lay under the
        // pointer, yet nothing took the press), so a click is made again until the focus is there.
        auto focus_by_click = [&](std::string const& id) {
            for (int click = 0; click < 5; ++click) {
                if (!hands.click("#" + id))
                    return false;
                if (wait_for_script(app, "return document.activeElement?.id === " + js_string(id) + ";", 3000))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(focus_by_click("quit-frame"));
        hands.type("harbour");
        if (frame_case.click_back) {
            ASSERT_TRUE(focus_by_click("quit-field"));
            hands.type(frame_case.page_keys);
            ASSERT_TRUE(wait_for_script(app, "return document.activeElement?.value === " + js_string(frame_case.page_keys) + ";", 5000));
        }
        if (frame_case.unseen_key) {
            ASSERT_TRUE(app.request(Json { { "op", "hand_unseen_key" } }));
        }
        ASSERT_TRUE(hands.press("ctrl+q"));
        if (frame_case.unseen_key) {
            auto text = wait_for_quit_warning(app);
            EXPECT_NE(text.find("Text typed right before Quit is not saved yet"), std::string::npos) << text << "\n" << app.standard_error();
            ASSERT_TRUE(app.request(Json { { "op", "answer_quit_warning" }, { "quit", true } }));
        }
        EXPECT_EQ(app.wait_for_end(15000), 0) << wait_for_quit_warning(app, 1000) << "\n" << app.how_it_ended() << "\n" << app.standard_error();
    }
}

TEST(QuitWarning, APageThatAnswersLateWithNothingUnsavedQuitsWhileTheUserIsAsked)
{
    START_APP(app);
    // Busy past the wait, then free to answer that nothing is unsaved.
    keep_page_busy(app, 6);
    ASSERT_TRUE(app.request(Json { { "op", "menu" }, { "action", "quit" } }));
    auto text = wait_for_quit_warning(app);
    EXPECT_NE(text.find(page_silent), std::string::npos) << text << "\n" << app.how_it_ended() << "\n" << app.standard_error();
    EXPECT_EQ(app.wait_for_end(20000), 0) << app.how_it_ended() << "\n" << app.standard_error();
}

} // namespace
