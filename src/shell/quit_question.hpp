#pragma once
// The question the app asks the page when the user quits: what work quitting would lose ("3
// photos have edits that are not written into their files yet"). This holds the page's answer as
// read from its request, with caps, and the warning the window then shows. Pure functions; any
// thread. The asking itself (the event, the wait, the dialog) is quit_guard.cpp's.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace velmora::shell {

// How long the page may take to answer before the app quits without its answer: a page that
// hangs never keeps the user from quitting, and a busy one answers in far less.
constexpr std::chrono::milliseconds quit_answer_wait { 3000 };

// At most this many descriptions are shown, each cut to this many bytes (on a character boundary).
constexpr std::size_t max_unsaved_work = 8;
constexpr std::size_t max_unsaved_work_bytes = 300;

struct QuitAnswer {
    // The number of the question it answers (the "quit-requested" event's `question`).
    std::uint64_t question = 0;
    // What quitting now would lose, one description each; empty when nothing.
    std::vector<std::string> unsaved_work;
};

// The page's answer {"question": n, "unsavedWork": [text, …]}, or nothing when the request is not
// one. Texts are trimmed and capped as above; blank ones and entries that are not texts are dropped.
[[nodiscard]] std::optional<QuitAnswer> read_quit_answer(Json const& request);

struct QuitWarning {
    std::string title;
    std::string headline;
    // The descriptions, one a line.
    std::string details;
};

// The warning shown when the page named unsaved work; the buttons are "Stay" and "Quit Anyway".
[[nodiscard]] QuitWarning quit_warning(std::vector<std::string> const& unsaved_work);

} // namespace velmora::shell
