// A right-click in the real window: the web view's own menu ("Open Image in New Window", "Save
// Image As", "Open Link", "Reload") never opens over the app's content, while a text field keeps
// its Cut, Copy and Paste. Clicked with xdotool, as a user's hand would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/app_driver.hpp"
#include "e2e/hands.hpp"
#include "support/shell_command.hpp"

namespace {

using velmora::Json;
using velmora::testing::Hands;

// A picture, plain words, a link and a text field over the page's top left corner.
constexpr char const* targets_script = R"js(
const box = document.createElement('div');
box.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 2147483647; padding: 12px; background: #fff;';
const picture = document.createElement('img');
picture.id = 'menu-picture';
picture.width = 96;
picture.height = 96;
picture.src = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96"><rect width="96" height="96" fill="teal"/></svg>');
const words = document.createElement('p');
words.id = 'menu-words';
words.textContent = 'Plain words to click on';
const link = document.createElement('a');
link.id = 'menu-link';
link.href = 'https://example.com/';
link.textContent = 'A link to click on';
const field = document.createElement('input');
field.id = 'menu-field';
field.value = 'typed text';
box.append(picture, words, link, document.createElement('br'), field);
document.body.append(box);
await new Promise((resolve) => (picture.complete ? resolve() : picture.addEventListener('load', resolve)));
return true;
)js";

TEST(ContextMenu, OnlyATextFieldGetsAMenuAndOnlyItsEditingEntries)
{
    START_APP(app);
    if (velmora::testing::run_shell("command -v xdotool").status != 0)
        GTEST_SKIP() << "needs xdotool";
    auto placed = app.eval(targets_script);
    ASSERT_TRUE(placed) << placed.error();
    Hands hands(app);
    ASSERT_TRUE(hands.find_window());

    struct Case {
        char const* target;
        bool opens;
    };
    Case const cases[] {
        { "#menu-picture", false },
        { "#menu-words", false },
        { "#menu-link", false },
        { "#menu-field", true },
    };
    int asked = 0;
    for (auto const& row : cases) {
        SCOPED_TRACE(row.target);
        ASSERT_TRUE(hands.click(row.target, Hands::Button::Right));
        Json menu;
        for (int waited = 0; waited < 10000; waited += 100) {
            auto answer = app.request(Json { { "op", "context_menu" } });
            ASSERT_TRUE(answer) << answer.error();
            menu = *answer;
            if (menu["asked"].get<int>() > asked)
                break;
            velmora::testing::sleep_ms(100);
        }
        ASSERT_EQ(menu["asked"].get<int>(), asked + 1) << "the web view asked for no menu";
        asked += 1;
        auto entries = menu["entries"].get<std::vector<std::string>>();
        if (!row.opens) {
            EXPECT_TRUE(entries.empty()) << menu.dump();
            continue;
        }
        for (char const* wanted : { "cut", "copy", "paste" })
            EXPECT_NE(std::find(entries.begin(), entries.end(), wanted), entries.end()) << wanted << " in " << menu.dump();
        for (auto const& entry : entries)
            EXPECT_FALSE(entry.starts_with("action ")) << "a browser's entry in " << menu.dump();
        velmora::testing::screenshot(app, "context-menu-text-field");
        ASSERT_TRUE(hands.press("Escape"));
    }
    EXPECT_EQ(app.how_it_ended(), "still running");
}

} // namespace
