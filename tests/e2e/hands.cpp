/*
 * Drives the app's window with xdotool as a user would. find_window finds the visible window whose
 * title exactly equals the app's title, focuses it, and stores its id and the page's offset inside
 * it. centre_of asks the page where an element's centre is and adds that offset. click and
 * click_at send real pointer clicks, while type and press send keys. find_window must run first,
 * because clicks use the window id and offset it stores.
 */
#include "e2e/hands.hpp"

#include <algorithm>
#include <cstdlib>

namespace velmora::testing {
namespace {

// The centre of the first element matching `selector`, in the page's (and so the window's)
// coordinates, or null while there is none.
std::string centre_script(std::string const& selector)
{
    // Encoding the selector as JSON turns it into a JavaScript string literal, so quotes inside it
    // can't break the script; Math.round gives the whole pixels xdotool takes.
    return "const element = document.querySelector(" + dump_json(Json(selector))
        + "); if (!element) return null; const box = element.getBoundingClientRect();"
          " return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };";
}

} // namespace

::testing::AssertionResult Hands::find_window()
{
    auto title = m_app.state().value("title", std::string());
    // Retries up to 50 times at 100 ms, about five seconds; ^ and $ keep a window whose title only
    // contains the app's title from matching.
    for (int tries = 0; tries < 50 && m_window.empty(); ++tries) {
        auto found = m_app.run_tool({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" });
        // Only the first line of output is kept; empty output leaves m_window empty, so the loop
        // tries again.
        m_window = found.standard_output.substr(0, found.standard_output.find('\n'));
        if (m_window.empty())
            sleep_ms(100);
    }
    if (m_window.empty())
        return ::testing::AssertionFailure() << "no visible window titled " << title;
    (void)m_app.run_tool({ "xdotool", "windowfocus", "--sync", m_window });
    // The page fills the window below its menu bar: the page's offset is what the window
    // has beyond the page's size.
    auto geometry = m_app.run_tool({ "xdotool", "getwindowgeometry", "--shell", m_window }).standard_output;
    auto inner = m_app.eval("return { width: innerWidth, height: innerHeight };");
    auto field = [&](std::string const& name) {
        auto at = geometry.find(name + "=");
        // A key missing from xdotool's output counts as 0.
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + name.size() + 1);
    };
    if (!inner)
        return ::testing::AssertionFailure() << inner.error();
    // For example, a 1024×800 window holding a 1024×760 page gives m_left 0 and m_top 40.
    m_left = field("WIDTH") - (*inner)["width"].get<int>();
    m_top = field("HEIGHT") - (*inner)["height"].get<int>();
    auto screen = m_app.run_tool({ "xdotool", "getdisplaygeometry" }).standard_output;
    // getdisplaygeometry prints the width, then the height; this reads the number after the first
    // space.
    auto screen_height = std::atoi(screen.c_str() + std::min(screen.size(), screen.find(' ') + 1));
    if (field("HEIGHT") > screen_height)
        return ::testing::AssertionFailure() << "the window (" << field("HEIGHT") << " high) is taller than the screen (" << screen_height << ")";
    return ::testing::AssertionSuccess();
}

std::optional<Hands::Point> Hands::centre_of(std::string const& selector)
{
    auto centre = m_app.eval(centre_script(selector));
    // A failed eval and a null answer (no such element) both give nullopt.
    if (!centre || !centre->is_object())
        return std::nullopt;
    return Point { m_left + (*centre)["x"].get<int>(), m_top + (*centre)["y"].get<int>() };
}

::testing::AssertionResult Hands::click(std::string const& selector, Button button)
{
    auto centre = centre_of(selector);
    if (!centre)
        return ::testing::AssertionFailure() << "nothing to click at " << selector;
    return click_at(*centre, button);
}

::testing::AssertionResult Hands::click_at(Point point, Button button)
{
    // With --window, coordinates are relative to the window; the enum's value is X's button
    // number.
    auto clicked = m_app.run_tool({ "xdotool", "mousemove", "--window", m_window, std::to_string(point.x), std::to_string(point.y), "click",
        std::to_string(static_cast<int>(button)) });
    if (clicked.status != 0)
        return ::testing::AssertionFailure() << "xdotool click failed: " << clicked.standard_error;
    return ::testing::AssertionSuccess();
}

// The results are ignored, so a failed type goes unreported; the 60 ms delay between keys is the
// pace of typing.
void Hands::type(std::string const& text, std::string const& key)
{
    (void)m_app.run_tool({ "xdotool", "type", "--delay", "60", text });
    if (!key.empty())
        (void)m_app.run_tool({ "xdotool", "key", key });
}

::testing::AssertionResult Hands::press(std::string const& keys)
{
    // --clearmodifiers keeps modifiers that are still held from joining the chord.
    auto pressed = m_app.run_tool({ "xdotool", "key", "--clearmodifiers", keys });
    if (pressed.status != 0)
        return ::testing::AssertionFailure() << "xdotool key failed: " << pressed.standard_error;
    return ::testing::AssertionSuccess();
}

} // namespace velmora::testing
