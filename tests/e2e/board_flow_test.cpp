// Boards in the real app under Xvfb: signed in at the local stand-in, the user opens Selects
// from the footer, adds a board with the Board tool, opens it, and reloads the window on the
// board's own address; the shell serves that address through the interface's fallback page,
// and the board comes back with its path bar, title and nodes.
#include <gtest/gtest.h>

#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/shell_command.hpp"

namespace {

using velmora::Json;
using velmora::testing::js_string;
using velmora::testing::wait_for_script;

// Clicks the first enabled element matching the selector; false while there is none.
std::string click(std::string const& selector)
{
    return "const element = document.querySelector(" + js_string(selector) + "); if (!element || element.disabled) return false; element.click(); return true;";
}

TEST(Boards, ABoardMadeOnSelectsReopensOnItsOwnAddressAfterAReload)
{
    START_STAND_IN_CASE(opening, "");
    auto& app = *opening.app;

    // Selects from the footer; the Board tool clicked without a drag (as from the keyboard)
    // adds a new board at the view's centre, which Selects keeps in its Unsorted list.
    ASSERT_TRUE(wait_for_script(app, click("nav[aria-label='Desktop sections'] a[href='/selects']"), 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('[data-board-page]') && !!document.querySelector('[data-board-canvas]')", 15000))
        << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, click("[aria-label='Add to board'] button[aria-label='Board']"), 15000)) << app.standard_error();
    // Its id is read with the count: the node leaves the page for a moment while Selects is
    // read again (the service put the new board in Selects' Unsorted list, so the copy here is
    // a version behind when the placing comes back).
    ASSERT_TRUE(wait_for_script(app,
        "const nodes = document.querySelectorAll('[data-board-node-id]'); if (nodes.length !== 1) return false;"
        " window.madeBoardId = nodes[0].getAttribute('data-board-node-id'); return true;",
        15000))
        << app.standard_error();
    auto board_id = app.eval("return window.madeBoardId");
    ASSERT_TRUE(board_id.has_value()) << board_id.error();
    std::string const path = "/board/" + board_id->get<std::string>();

    // Open it through the client router (as its tile's link does), add a note from the start
    // card, then reload the window on the board's address.
    ASSERT_TRUE(wait_for_script(app,
        "const link = document.createElement('a'); link.href = " + js_string(path) + "; document.body.append(link); link.click(); link.remove(); return true;",
        5000));
    ASSERT_TRUE(wait_for_script(app, "return !!document.querySelector('nav[aria-label=\"Board path\"]')", 15000)) << app.standard_error();
    ASSERT_TRUE(wait_for_script(app,
        "const start = document.querySelector('[aria-label=\"Start with your photos\"]'); if (!start) return false;"
        " const note = [...start.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Note'); note.click(); return true;",
        15000))
        << app.standard_error();
    ASSERT_TRUE(wait_for_script(app, "return document.querySelectorAll('[data-board-node]').length === 1", 15000)) << app.standard_error();

    (void)app.eval("setTimeout(() => location.reload(), 50); return true");
    ASSERT_TRUE(wait_for_script(app,
        "return location.pathname === " + js_string(path)
            + " && [...document.querySelectorAll('nav[aria-label=\"Board path\"] a')].map((a) => a.textContent.trim()).join() === 'Selects'"
              " && document.querySelector('button[title=\"Rename board\"]')?.textContent.trim() === 'Untitled board'"
              " && document.querySelectorAll('[data-board-node]').length === 1",
        20000))
        << app.standard_error();
    EXPECT_EQ(app.quit(), 0) << app.standard_error();
}

} // namespace
