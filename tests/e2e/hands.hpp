#pragma once
// Real input for the end-to-end tests: xdotool moves the pointer, clicks and types through the X
// server into the app's window, as a user's hands would. Needs xdotool on the search path and the
// app's window shown on the display the tests use. Test thread only.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/app_driver.hpp"

namespace velmora::testing {

class Hands {
public:
    explicit Hands(RunningApp& app) : m_app(app) { }

    // Finds the app's window on the X server and gives it the keyboard.
    ::testing::AssertionResult find_window();

    enum class Button { Left = 1, Right = 3 };

    // A real click at the centre of the first element matching `selector`.
    ::testing::AssertionResult click(std::string const& selector, Button button = Button::Left);

    // Where the centre of the first element matching `selector` is in the window, for a click
    // at a moment the page cannot be asked (`click_at`); nothing while there is no such element.
    struct Point {
        int x;
        int y;
    };
    [[nodiscard]] std::optional<Point> centre_of(std::string const& selector);
    ::testing::AssertionResult click_at(Point point, Button button = Button::Left);

    // Types `text` key by key into whatever has the focus, then presses `key` when given.
    void type(std::string const& text, std::string const& key = {});

    // Presses a key or a chord ("Escape", "ctrl+q") in the window that has the keyboard.
    ::testing::AssertionResult press(std::string const& keys);

private:
    RunningApp& m_app;
    std::string m_window;
    int m_left = 0;
    int m_top = 0;
};

} // namespace velmora::testing
