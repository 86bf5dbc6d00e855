// The creation roads of a new user in the real app under Xvfb, with real input (xdotool moves the
// pointer, clicks, drags and types as a person would; the app's own file dialog is answered with
// keystrokes): a board gets five photos from the file dialog and becomes a story; the story is
// edited (text, bold, a link, a photo, blocks moved, undo and redo with the keys and the Edit
// menu, a new title), published (the Archive and the board's "Stories" menu show its title and
// state, also after a restart), scheduled and taken back; the board becomes a print zine that
// exports a PDF; a moment gets its text and photo. With VELMORA_E2E_SCREENSHOTS naming a folder,
// each step leaves a picture of the screen there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;
using velmora::testing::js_string;
using velmora::testing::screenshot;
using velmora::testing::wait_for_script;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Real input through the X server the app's window is on: points are the page's own coordinates,
// moved onto the screen by an offset measured once with a real pointer move.
class Person {
public:
    explicit Person(RunningApp& app) : m_app(app) { }

    // Fits the window into the screen (no window manager places it under Xvfb), then measures
    // where the page's coordinates lie on the screen.
    ::testing::AssertionResult calibrate()
    {
        auto screen = m_app.run_tool({ "xdotool", "getdisplaygeometry" });
        int width = 1280, height = 800;
        if (screen.status == 0)
            std::sscanf(screen.standard_output.c_str(), "%d %d", &width, &height);
        auto title = m_app.state().value("title", std::string());
        auto window = m_app.run_tool({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
        if (window.status == 0 && !window.standard_output.empty()) {
            auto id = window.standard_output.substr(0, window.standard_output.find('\n'));
            tool({ "xdotool", "windowmove", id, "0", "0" });
            tool({ "xdotool", "windowsize", id, std::to_string(width), std::to_string(height) });
            pause_ms(800);
        }
        (void)m_app.eval("window.__seen = null; addEventListener('mousemove', (e) => (window.__seen = [e.clientX, e.clientY]), { capture: true }); return true;");
        for (int attempt = 0; attempt < 10; ++attempt) {
            int const x = 400 + attempt * 7, y = 300 + attempt * 5;
            tool({ "xdotool", "mousemove", std::to_string(x), std::to_string(y) });
            pause_ms(200);
            auto seen = m_app.eval("return window.__seen");
            if (seen && seen->is_array()) {
                m_dx = x - (*seen)[0].get<int>();
                m_dy = y - (*seen)[1].get<int>();
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the page never saw the pointer move";
    }

    // The point at (`fx`, `fy`) of the first element matching `selector` (the last one when the
    // selector starts with "last ") and showing `text` (a part of it when `text` starts with
    // "~"), on the screen; nullopt while there is none on screen.
    std::optional<std::pair<int, int>> point(std::string const& selector, std::string const& text = "", double fx = 0.5, double fy = 0.5)
    {
        bool const last = selector.starts_with("last ");
        auto found = m_app.eval("const want = " + js_string(text) + "; const all = [...document.querySelectorAll(" + js_string(last ? selector.substr(5) : selector) + ")];"
            + (last ? " all.reverse();" : "")
            + " const element = all.find((e) => (!want || (want.startsWith('~') ? e.textContent.includes(want.slice(1)) : e.textContent.trim() === want)) && e.getClientRects().length > 0);"
              " if (!element) return null; element.scrollIntoView({ block: 'center', inline: 'nearest' });"
              " const r = element.getBoundingClientRect(); if (r.width === 0) return null;"
              " return [Math.round(r.left + r.width * " + std::to_string(fx) + "), Math.round(r.top + r.height * " + std::to_string(fy) + ")];");
        if (!found || !found->is_array())
            return std::nullopt;
        return std::make_pair((*found)[0].get<int>() + m_dx, (*found)[1].get<int>() + m_dy);
    }

    // Double-clicks the word `word` in the text of the last element matching `selector`, as a
    // person selects a word.
    ::testing::AssertionResult double_click_word(std::string const& selector, std::string const& word)
    {
        auto at = m_app.eval("const all = [...document.querySelectorAll(" + js_string(selector) + ")]; const element = all[all.length - 1]; if (!element) return null;"
            " const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT); let node;"
            " while ((node = walker.nextNode())) { const index = node.data.indexOf(" + js_string(word) + "); if (index < 0) continue;"
            " const range = document.createRange(); range.setStart(node, index); range.setEnd(node, index + " + std::to_string(word.size()) + ");"
            " const r = range.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; }"
            " return null;");
        if (!at || !at->is_array())
            return ::testing::AssertionFailure() << "no word \"" << word << "\" in " << selector;
        tool({ "xdotool", "mousemove", std::to_string((*at)[0].get<int>() + m_dx), std::to_string((*at)[1].get<int>() + m_dy) });
        pause_ms(120);
        tool({ "xdotool", "click", "--repeat", "2", "--delay", "80", "1" });
        pause_ms(300);
        return ::testing::AssertionSuccess();
    }

    // Waits for the element, then clicks it with the pointer.
    ::testing::AssertionResult click(std::string const& what, std::string const& selector, std::string const& text = "", int clicks = 1, double fx = 0.5, double fy = 0.5)
    {
        for (int waited = 0; waited < 20000; waited += 200) {
            if (auto at = point(selector, text, fx, fy)) {
                tool({ "xdotool", "mousemove", std::to_string(at->first), std::to_string(at->second) });
                pause_ms(120);
                tool({ "xdotool", "click", "--repeat", std::to_string(clicks), "--delay", "80", "1" });
                pause_ms(250);
                return ::testing::AssertionSuccess();
            }
            pause_ms(200);
        }
        screenshot(m_app, "failed-click-" + what);
        return ::testing::AssertionFailure() << "no " << what << " (" << selector << " " << text << ") to click";
    }

    // Presses with the pointer on one element and lets go over another, moving in steps.
    ::testing::AssertionResult drag(std::string const& what, std::string const& from, std::string const& to)
    {
        auto start = point(from);
        auto end = point(to);
        if (!start || !end)
            return ::testing::AssertionFailure() << "nothing to drag for " << what;
        tool({ "xdotool", "mousemove", std::to_string(start->first), std::to_string(start->second), "mousedown", "1" });
        for (int step = 1; step <= 12; ++step) {
            int x = start->first + (end->first - start->first) * step / 12;
            int y = start->second + (end->second - start->second) * step / 12;
            tool({ "xdotool", "mousemove", std::to_string(x), std::to_string(y) });
            pause_ms(60);
        }
        pause_ms(200);
        tool({ "xdotool", "mouseup", "1" });
        pause_ms(300);
        return ::testing::AssertionSuccess();
    }

    // Answers the open file dialog as a person does: the file's path typed into its location
    // field (Ctrl+L), then Enter. The dialog is first fitted into the screen, where a window
    // manager would have put it.
    ::testing::AssertionResult choose_file(std::filesystem::path const& file, std::string const& dialog_title)
    {
        auto dialog = find_window(dialog_title);
        if (dialog.empty())
            return ::testing::AssertionFailure() << "no file dialog \"" << dialog_title << "\" opened";
        fit(dialog);
        key("ctrl+l");
        type(file.string());
        pause_ms(600);
        screenshot(m_app, "file-dialog-" + std::to_string(++m_dialogs));
        key("Return");
        // The first Enter may only take the location field's completion; the second opens.
        for (int attempt = 0; attempt < 3 && is_visible(dialog); ++attempt) {
            pause_ms(1000);
            if (is_visible(dialog))
                key("Return");
        }
        return is_visible(dialog) ? ::testing::AssertionFailure() << "the file dialog stayed open" : ::testing::AssertionSuccess();
    }

    // Answers the save dialog: the whole path typed into its name field, then Enter.
    ::testing::AssertionResult save_as(std::filesystem::path const& file, std::string const& dialog_title)
    {
        if (auto dialog = find_window(dialog_title); dialog.empty())
            return ::testing::AssertionFailure() << "no save dialog \"" << dialog_title << "\" opened";
        else
            fit(dialog);
        key("ctrl+a");
        type(file.string());
        key("Return");
        return ::testing::AssertionSuccess();
    }

    void type(std::string const& text) { tool({ "xdotool", "type", "--delay", "60", text }); pause_ms(200); }
    void key(std::string const& keys) { tool({ "xdotool", "key", "--delay", "80", keys }); pause_ms(300); }

    void tool(std::vector<std::string> const& argv)
    {
        auto ran = m_app.run_tool(argv);
        if (ran.status != 0)
            std::printf("  %s failed: %s\n", argv.front().c_str(), ran.standard_error.c_str());
    }

private:
    // The id of the visible window whose title matches `title` (a regular expression), once
    // one shows within ten seconds; empty when none does.
    std::string find_window(std::string const& title)
    {
        for (int waited = 0; waited < 10000; waited += 250) {
            auto found = m_app.run_tool({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
            if (found.status == 0 && !found.standard_output.empty())
                return found.standard_output.substr(0, found.standard_output.find('\n'));
            pause_ms(250);
        }
        return {};
    }

    bool is_visible(std::string const& window)
    {
        auto found = m_app.run_tool({ "xdotool", "search", "--onlyvisible", "--name", "." });
        return found.status == 0 && ("\n" + found.standard_output).find("\n" + window + "\n") != std::string::npos;
    }

    // Puts a dialog inside the screen, where a window manager would have placed it.
    void fit(std::string const& window)
    {
        tool({ "xdotool", "windowmove", window, "80", "20" });
        tool({ "xdotool", "windowsize", window, "1100", "740" });
        pause_ms(600);
    }

    RunningApp& m_app;
    int m_dx = 0;
    int m_dy = 0;
    int m_dialogs = 0;
};

::testing::AssertionResult reaches(RunningApp& app, std::string const& what, std::string const& script, int timeout_ms = 30000)
{
    if (wait_for_script(app, script, timeout_ms))
        return ::testing::AssertionSuccess();
    screenshot(app, "failed-" + what);
    auto text = app.eval("return document.body.innerText.slice(0, 1500)");
    return ::testing::AssertionFailure() << what << " did not happen; the page read:\n" << (text ? text->dump() : text.error()) << "\napp stderr (end):\n"
                                         << app.standard_error().substr(app.standard_error().size() > 3000 ? app.standard_error().size() - 3000 : 0);
}

std::string has_text(std::string const& text) { return "return document.body.innerText.includes(" + js_string(text) + ");"; }


// The story as the page shows it, in short: per block its slots as `text:<markup>`, `photo`
// or `empty`, blocks joined by " | ".
constexpr char const* story_shown = R"js(
return [...document.querySelectorAll('section.story-block')].map((block) =>
  [...block.querySelectorAll('[data-slot-id]:not([data-slot-id] [data-slot-id])')].map((slot) => {
    const text = slot.querySelector('.ProseMirror, .tiptap-static');
    if (slot.querySelector('img')) return 'photo';
    if (text) return 'text' + (text.textContent ? ':' + text.innerHTML.replace(/ class="[^"]*"/g, '').replace(/ (target|rel)="[^"]*"/g, '').replace(/<br[^>]*>/g, '') : '');
    return 'empty';
  }).join('+')).join(' | ');
)js";

std::string story_is(std::string const& expected) { return std::string("const shown = (() => {") + story_shown + "})(); return shown === " + js_string(expected) + ";"; }

std::string story_now(RunningApp& app)
{
    auto shown = app.eval(story_shown);
    return shown && shown->is_string() ? shown->get<std::string>() : "(unreadable)";
}

// Nothing is being saved any more.
constexpr char const* saved = "return ![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Saving...');";

// A space of `layout` for Ada, beside the one she starts with.
Json space_record(std::string const& id, std::string const& slug, std::string const& title, std::string const& layout)
{
    return Json { { "id", id }, { "uid", "acc-ada" }, { "type", "space" }, { "stackId", nullptr }, { "slug", slug }, { "path", "/" + slug },
        { "title", title }, { "visibility", "public" }, { "sorting", 5 }, { "version", 1 }, { "versionDraft", 1 },
        { "contentDraft", Json { { "title", title }, { "blocks", Json::array() } } }, { "spaceBlock", nullptr },
        { "properties", Json { { "layout", layout } } }, { "publishedAt", nullptr }, { "publicationState", "draft" },
        { "createdAt", 1700000000000 }, { "updatedAt", 1700000000000 }, { "expiresAt", nullptr } };
}

// Opens Selects, then the board `name` placed on it.
::testing::AssertionResult open_board(RunningApp& app, Person& person)
{
    // A selected slot and its bar scrolled under the footer are drawn over it and would take
    // the click: the selection is dropped and the story scrolled back to its top with the wheel.
    person.click("beside the story", "body", "", 1, 0.005, 0.5);
    person.key("Escape");
    person.tool({ "xdotool", "click", "--repeat", "25", "--delay", "30", "4" });
    pause_ms(500);
    if (auto clicked = person.click("the Boards section", "nav[aria-label='Desktop sections'] a[href='/selects']"); !clicked)
        return clicked;
    if (auto seen = reaches(app, "Selects", "return document.querySelectorAll('[data-board-node-id]').length === 1"); !seen)
        return seen;
    if (auto clicked = person.click("the board", "[data-board-node-id]", "", 2); !clicked)
        return clicked;
    return reaches(app, "the board page", "return !!document.querySelector('nav[aria-label=\"Board path\"]') && document.querySelectorAll('[data-board-node] img').length >= 5");
}

// Board › Create › the space titled `space`: the editor of what it made opens.
::testing::AssertionResult create_from_board(RunningApp& app, Person& person, std::string const& space)
{
    if (auto clicked = person.click("Create", "button", "Create"); !clicked)
        return clicked;
    if (auto seen = reaches(app, "the create dialog", has_text("Create story")); !seen)
        return seen;
    return person.click("the space " + space, "button.vl-create__row--space", "~" + space);
}

// The Archive, from the footer's Stories tab: the card of `title` in Harbour folio reads `state`.
::testing::AssertionResult archive_shows(RunningApp& app, Person& person, std::string const& title, std::string const& state)
{
    if (auto clicked = person.click("the Stories section", "nav[aria-label='Desktop sections'] a[href='/archive']"); !clicked)
        return clicked;
    return reaches(app, "the Archive card of " + title + " as " + state,
        "return !!document.querySelector(\"section[aria-label='Harbour folio'] a.story-card__link[aria-label=\" + JSON.stringify(" + js_string(title + ", " + state) + ") + \"]\")");
}

// The board's "Stories" menu, opened: it lists `label` (a story's title, with its state unless published).
::testing::AssertionResult board_menu_lists(RunningApp& app, Person& person, std::string const& label)
{
    if (auto clicked = person.click("the board's Stories menu", "[data-guide='topbar:board.stories'] button", "Stories"); !clicked)
        return clicked;
    return reaches(app, "the board's Stories menu listing " + label,
        "return [...document.querySelectorAll(\"[data-guide='topbar:board.stories'] [role=menuitem]\")].some((item) => item.textContent.trim() === " + js_string(label) + ")");
}

TEST(CreationRoads, BoardToStoryZineAndMomentWithRealInput)
{
    if (!velmora::testing::display_available())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (auto missing = velmora::testing::missing_for_stand_in_case("vips xdotool"); !missing.empty())
        GTEST_SKIP() << missing;
    velmora::testing::TempDir photos;
    velmora::testing::TempDir one_photo;
    velmora::testing::TempDir saved_files;
    std::vector<std::string> names { "coast-1.jpg", "coast-2.jpg", "coast-3.jpg", "coast-4.jpg", "coast-5.jpg" };
    for (std::size_t index = 0; index < names.size(); ++index)
        velmora::testing::make_jpeg(photos.path() / names[index], 1600 + 40 * static_cast<int>(index), 1067);
    velmora::testing::make_jpeg(one_photo.path() / "harbour.jpg", 1400, 1000);

    // A portfolio (its stories are photo stories), a print zine space and a feed of moments
    // beside Ada's own space.
    auto opening = velmora::testing::start_stand_in_case({ .records = Json { { "stack",
        Json::array({ space_record("space-ada-folio", "folio", "Harbour folio", "portfolio"), space_record("space-ada-print", "prints", "Harbour prints", "print"),
            space_record("space-ada-feed", "moments", "Harbour moments", "feed") }) } } });
    ASSERT_TRUE(opening.has_value()) << opening.error();
    auto& app = *opening->app;
    Person person(app);
    ASSERT_TRUE(person.calibrate());
    screenshot(app, "01-signed-in");

    // ---- A board on Selects with five photos from the file dialog.
    ASSERT_TRUE(person.click("the Boards section", "nav[aria-label='Desktop sections'] a[href='/selects']"));
    ASSERT_TRUE(reaches(app, "Selects", "return !!document.querySelector('[data-board-canvas]')"));
    ASSERT_TRUE(person.drag("the Board tool onto the canvas", "[aria-label='Add to board'] button[aria-label='Board']", "[data-board-canvas]"));
    ASSERT_TRUE(reaches(app, "a board on Selects", "return document.querySelectorAll('[data-board-node-id]').length === 1"));
    ASSERT_TRUE(person.click("the new board", "[data-board-node-id]", "", 2));
    ASSERT_TRUE(reaches(app, "the board page", "return !!document.querySelector('nav[aria-label=\"Board path\"]')"));
    screenshot(app, "02-board");
    // Five photos, one at a time through the file dialog: first from the empty board's card,
    // then from the side tools' Media button.
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index == 0)
            ASSERT_TRUE(person.click("Select Files", "button", "Select Files"));
        else
            ASSERT_TRUE(person.click("the Media tool", "[aria-label='Add to board'] button[aria-label='Media']"));
        ASSERT_TRUE(person.choose_file(photos.path() / names[index], "Select Files?"));
        ASSERT_TRUE(reaches(app, "photo " + std::to_string(index + 1) + " on the board",
            "return document.querySelectorAll('[data-board-node] img').length >= " + std::to_string(index + 1), 60000));
    }
    ASSERT_TRUE(reaches(app, "five photos on the board", "return document.querySelectorAll('[data-board-node] img').length >= 5", 90000));
    ASSERT_TRUE(reaches(app, "the uploads finished", "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Create' && !b.disabled)", 90000));
    screenshot(app, "03-board-with-photos");

    // ---- Board › Create › Harbour folio: a story of the five photos opens in the editor.
    ASSERT_TRUE(create_from_board(app, person, "Harbour folio"));
    screenshot(app, "04-create-dialog");
    ASSERT_TRUE(reaches(app, "the story editor", "return document.querySelectorAll('section.story-block img').length >= 5", 60000));
    ASSERT_TRUE(reaches(app, "a publishable draft", "return [...document.querySelectorAll('button.publish')].some((b) => !b.disabled)"));
    screenshot(app, "05-story");
    auto const photos_only = story_now(app);

    // ---- Edit: a Wide block at the end, typed text, bold, a link.
    auto const blocks = app.eval("return document.querySelectorAll('section.story-block').length");
    ASSERT_TRUE(blocks.has_value());
    int const block_count = blocks->get<int>();
    auto const end_inserter = "[data-inserter-index='" + std::to_string(block_count) + "'] button[aria-label='Add composition']";
    ASSERT_TRUE(person.click("the last Add composition", end_inserter));
    ASSERT_TRUE(person.click("Wide Block", "[role='dialog'][aria-label='Add composition'] button", "Wide Block"));
    ASSERT_TRUE(reaches(app, "the Wide block", story_is(photos_only + " | empty")));
    ASSERT_TRUE(person.click("Text", "last section.story-block .empty-slot button", "Text"));
    ASSERT_TRUE(reaches(app, "the empty text slot", "return [...document.querySelectorAll('section.story-block')].pop()?.querySelector('.ProseMirror p[data-placeholder]')?.dataset.placeholder === 'Your short story here...'"));
    person.type("Boats come in at dawn");
    // The web process may take the keys a while after xdotool sent them: the click away waits for them all.
    ASSERT_TRUE(reaches(app, "every typed key in the text slot", "return [...document.querySelectorAll('section.story-block .ProseMirror')].pop()?.textContent === 'Boats come in at dawn'"));
    person.click("beside the story", "body", "", 1, 0.005, 0.5);
    ASSERT_TRUE(reaches(app, "the typed text", story_is(photos_only + " | text:<p>Boats come in at dawn</p>")));
    ASSERT_TRUE(reaches(app, "the text saved", saved));
    ASSERT_TRUE(person.double_click_word("section.story-block .ProseMirror p", "Boats"));
    person.key("ctrl+b");
    person.click("beside the story", "body", "", 1, 0.005, 0.5);
    ASSERT_TRUE(reaches(app, "the bold word", story_is(photos_only + " | text:<p><strong>Boats</strong> come in at dawn</p>")));
    ASSERT_TRUE(reaches(app, "the bold saved", saved));
    ASSERT_TRUE(person.double_click_word("section.story-block .ProseMirror p", "dawn"));
    ASSERT_TRUE(person.click("Link", "[role='toolbar'][aria-label='Text formatting'] button", "Link"));
    ASSERT_TRUE(reaches(app, "the link layer", "return !!document.querySelector('[role=dialog][aria-label=\"Insert link\"] input')"));
    person.type("harbour.example");
    ASSERT_TRUE(reaches(app, "the typed address", "return document.querySelector('[role=dialog][aria-label=\"Insert link\"] input')?.value === 'harbour.example'"));
    screenshot(app, "06-link-layer");
    person.key("Return");
    person.click("beside the story", "body", "", 1, 0.005, 0.5);
    auto const linked = photos_only + " | text:<p><strong>Boats</strong> come in at <a href=\"https://harbour.example\">dawn</a></p>";
    ASSERT_TRUE(reaches(app, "the link", story_is(linked))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the link saved", saved));

    // ---- A photo: another Wide block, its file chosen in the file dialog.
    ASSERT_TRUE(person.click("the last Add composition", "[data-inserter-index='" + std::to_string(block_count + 1) + "'] button[aria-label='Add composition']"));
    ASSERT_TRUE(person.click("Wide Block", "[role='dialog'][aria-label='Add composition'] button", "Wide Block"));
    ASSERT_TRUE(reaches(app, "the second Wide block", story_is(linked + " | empty")));
    ASSERT_TRUE(person.click("Select File", "last section.story-block button[aria-label='Select File']"));
    ASSERT_TRUE(person.choose_file(one_photo.path() / "harbour.jpg", "Select Files?"));
    auto const with_photo = linked + " | photo";
    ASSERT_TRUE(reaches(app, "the chosen photo in its slot", story_is(with_photo), 60000)) << story_now(app);
    ASSERT_TRUE(reaches(app, "the photo saved", saved));
    screenshot(app, "07-edited");
    // The story's Media panel lists each photo once: five from the board and the chosen one.
    if (app.eval("return document.querySelector('aside[aria-label=\"Side panel\"]') === null").value_or(Json(true)).get<bool>()) {
        ASSERT_TRUE(person.click("Left Panel", "button[title='Left Panel']"));
    }
    ASSERT_TRUE(reaches(app, "six photos in the Media panel", "return document.querySelectorAll('[aria-label=\"Story media\"] img').length === 6")) << app.eval("return document.querySelectorAll('[aria-label=\"Story media\"] img').length")->dump();

    // ---- Reorder: the photo's block moves up above the text.
    ASSERT_TRUE(person.click("the photo's block", "last section.story-block", "", 1, 0.01, 0.02));
    ASSERT_TRUE(person.click("Move block up", "button[aria-label='Move block up']"));
    auto const moved = photos_only + " | photo | " + linked.substr(photos_only.size() + 3);
    ASSERT_TRUE(reaches(app, "the moved block", story_is(moved))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the move saved", saved));
    screenshot(app, "08-reordered");

    // ---- Undo and redo, one step each, with the keys and the Edit menu.
    person.click("beside the story", "body", "", 1, 0.005, 0.5);
    person.key("ctrl+z");
    ASSERT_TRUE(reaches(app, "undo of the move", story_is(with_photo))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the undo saved", saved));
    person.key("ctrl+z");
    ASSERT_TRUE(reaches(app, "undo of the photo", story_is(linked + " | empty"))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the undo saved", saved));
    // Edit › Undo from the window's menu bar, by its mnemonics.
    person.key("alt+e");
    screenshot(app, "09-edit-menu");
    person.key("u");
    ASSERT_TRUE(reaches(app, "Edit › Undo of the second block", story_is(linked))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the undo saved", saved));
    person.key("ctrl+shift+z");
    ASSERT_TRUE(reaches(app, "redo of the second block", story_is(linked + " | empty"))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the redo saved", saved));
    person.key("ctrl+y");
    ASSERT_TRUE(reaches(app, "redo of the photo", story_is(with_photo))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the redo saved", saved));
    person.key("alt+e");
    person.key("r");
    ASSERT_TRUE(reaches(app, "Edit › Redo of the move", story_is(moved))) << story_now(app);
    ASSERT_TRUE(reaches(app, "the redo saved", saved));
    screenshot(app, "10-redone");

    // ---- A new title typed into the story's heading.
    std::string const title = "Harbour at first light";
    auto const heading = std::string(".story-heading [aria-label='Story title'] [contenteditable='true']");
    ASSERT_TRUE(person.click("the story's title", heading));
    person.key("ctrl+a");
    person.type(title);
    ASSERT_TRUE(reaches(app, "every typed key in the title", "return document.querySelector(" + js_string(heading) + ")?.textContent === " + js_string(title)));
    person.click("beside the story", "body", "", 1, 0.005, 0.5);
    ASSERT_TRUE(reaches(app, "the title saved", saved));

    // ---- Publish now, take it back, schedule it, take that back too.
    ASSERT_TRUE(person.click("Publish…", "button.publish"));
    ASSERT_TRUE(person.click("Publish now", "button.publish-button", "Publish now"));
    // The dialog closes on success; the top bar then says when the story was published.
    ASSERT_TRUE(reaches(app, "the published story", "return !document.querySelector('button.publish-button') && document.body.innerText.includes('Published on')", 60000));
    screenshot(app, "11-published");

    // ---- The lists show the new title and the state (after a restart too, at the end of the
    // road); the board's menu then opens the story again. The note that the story is live lies
    // over the footer's Stories tab: it is closed first, once it has flown in.
    ASSERT_TRUE(reaches(app, "the note that the story is live", "return document.querySelector('[aria-label=\"Story live\"]')?.getAnimations().length === 0"));
    ASSERT_TRUE(person.click("Close the note that the story is live", "[aria-label='Story live'] button[aria-label='Close']"));
    ASSERT_TRUE(reaches(app, "the note closed", "return !document.querySelector('[aria-label=\"Story live\"]')"));
    ASSERT_TRUE(archive_shows(app, person, title, "Published"));
    screenshot(app, "11-archive");
    ASSERT_TRUE(open_board(app, person));
    ASSERT_TRUE(board_menu_lists(app, person, title));
    screenshot(app, "11-board-stories");
    ASSERT_TRUE(person.click("the story in the board's menu", "[data-guide='topbar:board.stories'] [role=menuitem]", title));
    // The top bar's publish button changes its width once the story's edits have loaded: the
    // buttons beside it are clicked after it has kept its label for two seconds.
    ASSERT_TRUE(reaches(app, "the story again, its top bar settled",
        "const label = document.querySelectorAll('section.story-block img').length >= 5 ? document.querySelector('button.publish')?.textContent.trim() : null;"
        " if (!label || label !== window.__publishLabel) { window.__publishLabel = label; window.__publishLabelSince = Date.now(); return false; }"
        " return Date.now() - window.__publishLabelSince > 2000;", 60000));
    ASSERT_TRUE(person.click("Settings", "button.bar-button", "Settings"));
    ASSERT_TRUE(reaches(app, "the publication state", "return document.querySelector('[aria-label=Publication] .publication__state')?.dataset.state === 'published'"));
    ASSERT_TRUE(person.click("Unpublish story", "[aria-label='Publication'] button", "Unpublish story"));
    ASSERT_TRUE(person.click("Confirm return to draft", "button", "Confirm return to draft"));
    ASSERT_TRUE(reaches(app, "the draft again", "return document.querySelector('[aria-label=Publication] .publication__state')?.dataset.state === 'draft'"));
    screenshot(app, "12-unpublished");
    person.key("Escape");
    ASSERT_TRUE(reaches(app, "the settings closed", "return !document.querySelector('[aria-label=Publication]')"));
    ASSERT_TRUE(person.click("Publish…", "button.publish"));
    ASSERT_TRUE(person.click("Tomorrow", "[aria-label='Quick choices'] button", "Tomorrow"));
    ASSERT_TRUE(reaches(app, "the schedule button", "return document.querySelector('button.publish-button')?.textContent.trim().startsWith('Schedule publication on')"));
    screenshot(app, "13-schedule");
    ASSERT_TRUE(person.click("Schedule", "button.publish-button"));
    ASSERT_TRUE(reaches(app, "the scheduled story", "return !document.querySelector('button.publish-button')", 60000));
    ASSERT_TRUE(person.click("Settings", "button.bar-button", "Settings"));
    ASSERT_TRUE(reaches(app, "the scheduled state", "return document.querySelector('[aria-label=Publication] .publication__state')?.dataset.state === 'scheduled'"));
    ASSERT_TRUE(person.click("Cancel scheduled publication", "[aria-label='Publication'] button", "Cancel scheduled publication"));
    ASSERT_TRUE(person.click("Confirm return to draft", "button", "Confirm return to draft"));
    ASSERT_TRUE(reaches(app, "the draft once more", "return document.querySelector('[aria-label=Publication] .publication__state')?.dataset.state === 'draft'"));
    screenshot(app, "14-schedule-cancelled");
    person.key("Escape");

    // ---- Board › Create › Harbour prints: a print zine with pages, exported as a PDF.
    ASSERT_TRUE(open_board(app, person));
    ASSERT_TRUE(create_from_board(app, person, "Harbour prints"));
    ASSERT_TRUE(reaches(app, "the zine editor with its pages", "return !!document.querySelector('[data-editor=\"print-zine\"]') && !document.body.innerText.includes('no print pages')", 60000));
    ASSERT_TRUE(reaches(app, "the board's photos on the pages", "return document.querySelectorAll('[data-editor=\"print-zine\"] img').length >= 5", 60000));
    screenshot(app, "15-zine");
    ASSERT_TRUE(person.click("Export PDF", "button", "Export PDF"));
    ASSERT_TRUE(person.click("Prepare PDF", "button.primary", "~Prepare PDF"));
    ASSERT_TRUE(reaches(app, "the prepared PDF", "return [...document.querySelectorAll('button.primary')].some((b) => b.textContent.trim().startsWith('Download'))", 120000));
    screenshot(app, "16-zine-export");
    ASSERT_TRUE(person.click("Download", "button.primary", "~Download"));
    auto const pdf = saved_files.path() / "harbour-zine.pdf";
    ASSERT_TRUE(person.save_as(pdf, "Save file"));
    for (int waited = 0; waited < 30000 && !(std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 1000); waited += 250)
        pause_ms(250);
    ASSERT_TRUE(std::filesystem::exists(pdf)) << "no PDF saved";
    std::ifstream pdf_file(pdf, std::ios::binary);
    std::string magic(5, '\0');
    pdf_file.read(magic.data(), 5);
    EXPECT_EQ(magic, "%PDF-");
    screenshot(app, "17-zine-saved");
    person.key("Escape");

    // ---- Board › Create › Harbour moments: a moment, its text typed, its photo shown.
    ASSERT_TRUE(open_board(app, person));
    ASSERT_TRUE(create_from_board(app, person, "Harbour moments"));
    ASSERT_TRUE(reaches(app, "the moment editor", "return !!document.querySelector('#moment-text')", 60000));
    ASSERT_TRUE(person.click("the moment's text", "#moment-text"));
    person.type("Low tide, gulls everywhere");
    ASSERT_TRUE(reaches(app, "every typed key in the moment's text", "return document.querySelector('#moment-text')?.textContent.includes('Low tide, gulls everywhere') || document.querySelector('#moment-text')?.value?.includes('Low tide, gulls everywhere')"));
    person.click("the moment's heading", "#moment-heading");
    ASSERT_TRUE(reaches(app, "the moment's text in its preview", "return document.querySelector('[aria-label=\"Moment preview\"]')?.innerText.includes('Low tide, gulls everywhere')"));
    if (!app.eval("return document.querySelectorAll('[aria-label=\"Moment preview\"] img').length > 0").value_or(Json(false)).get<bool>()) {
        ASSERT_TRUE(person.click("Select File", ".story-moment-editor button[aria-label='Select File']"));
        ASSERT_TRUE(person.choose_file(one_photo.path() / "harbour.jpg", "Select Files?"));
    }
    ASSERT_TRUE(reaches(app, "the moment's photo in its preview", "return [...document.querySelectorAll('[aria-label=\"Moment preview\"] img')].some((i) => i.complete && i.naturalWidth > 0)", 60000));
    ASSERT_TRUE(reaches(app, "the moment saved", saved));
    screenshot(app, "18-moment");

    // ---- After a restart the lists still show the story's title, a draft again.
    ASSERT_TRUE(app.restart()) << app.standard_error();
    ASSERT_TRUE(person.calibrate());
    ASSERT_TRUE(archive_shows(app, person, title, "Draft"));
    ASSERT_TRUE(open_board(app, person));
    ASSERT_TRUE(board_menu_lists(app, person, "\u2068" + title + "\u2069 (draft)"));
    screenshot(app, "19-after-restart");
}

} // namespace
