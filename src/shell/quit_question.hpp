#pragma once
// The question the app asks the page when the user quits: what work quitting would lose ("3
// photos have edits that are not written into their files yet"). This holds the page's answer as
// read from its request, with caps, the warnings the window then shows, and the steps of a quit
// from the user's Quit to the app's end. Pure functions; any thread. The asking itself (the
// event, the wait, the dialogs) is quit_guard.cpp's.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "export/export_state.hpp"

namespace velmora::shell {

// How long the page may take to answer before the user is asked instead: a page that hangs
// never keeps the user from quitting, and a busy one answers in far less.
constexpr std::chrono::milliseconds quit_answer_wait { 3000 };

// At most this many descriptions are shown, each cut to this many bytes (on a character boundary).
constexpr std::size_t max_unsaved_work = 8;
constexpr std::size_t max_unsaved_work_bytes = 300;

struct QuitAnswer {
    // The number of the question it answers (the "quit-requested" event's `question`).
    std::uint64_t question = 0;
    // What quitting now would lose, one description each; empty when nothing.
    std::vector<std::string> unsaved_work;
    // The key presses the page had received when it answered (its own count), when it says.
    std::optional<std::uint64_t> keys_received;
};

// The page's answer {"question": n, "unsavedWork": [text, …], "keysReceived": n}, or nothing when
// the request is not one. Texts are trimmed and capped as above; blank ones and entries that are
// not texts are dropped. A count that is not one is left out.
[[nodiscard]] std::optional<QuitAnswer> read_quit_answer(Json const& request);

// The page's count of key presses a request carries ("keysReceived"), when it is one.
[[nodiscard]] std::optional<std::uint64_t> read_keys_received(Json const& request);

struct QuitWarning {
    std::string title;
    std::string headline;
    // The descriptions, one a line.
    std::string details;
};

// The warning shown when the page named unsaved work; the buttons are "Stay" and "Quit Anyway".
[[nodiscard]] QuitWarning quit_warning(std::vector<std::string> const& unsaved_work);

// An export writing photos when the user quits: quitting stops it before its next photo (a later
// run of it goes on, skipping what was written), so the warning names it beside the page's work:
// "An export is running: 96 of 600 photos done".
[[nodiscard]] std::string running_export_text(exports::ExportProgress const& running);

// What quitting now would lose: the page's work, then the running export, if any.
[[nodiscard]] std::vector<std::string> work_quitting_loses(std::vector<std::string> page_work, std::optional<exports::ExportProgress> const& running);

// One key press as the window saw it: enough to know it again.
struct KeyPress {
    std::uint32_t time = 0;
    std::uint16_t keycode = 0;

    bool operator==(KeyPress const&) const = default;
};

// The key presses the window handed to the web view since its page was loaded. The quit question
// carries the count the page must reach (its own count of key presses, scripts/page_api.js) before
// it saves what is typed, so keys typed right before Quit are in their fields by then, however
// slowly a busy page takes them. WebKit hands a key the page left unhandled back to the window,
// which sends it through the web view a second time; that second pass is not a key press of its
// own and is not counted.
//
// The two counts are compared only over the presses since the page's last answer: a press the
// page never counts as its own (one typed into a frame, whose document is not the page's) or
// that was still on its way to a busy page when it answered is at most one question's concern,
// and a later question, with nothing typed since, waits for nothing and names nothing.
//
// Keys typed into a frame are passed over sooner, at the pointer press that takes the focus from
// the frame back to the page: the page sends its count as that press reaches it, and the presses
// handed before it went to the frame (or to the page, which counted them). Keys handed after it
// stay awaited, however late the page tells of it. A frame left by the keyboard (Tab) is told of
// by no press: its keys are passed over at the next answer, as above.
class KeysHanded {
public:
    void count(KeyPress press);
    // A pointer press handed to the web view.
    void count_pointer_press();
    // A new page: it has received none yet.
    void restart();
    // The page's count the quit question awaits: its count at its last answer and the presses
    // handed since.
    [[nodiscard]] std::uint64_t awaited() const;
    // The page answered, having received `received` key presses by its own count; the presses
    // handed so far are behind it.
    void answered(std::uint64_t received);
    // The last pointer press handed took the focus from a frame back to the page, whose count
    // was `received` when the press reached it; the presses handed before it are behind the page.
    // A press older than the page's last answer changes nothing.
    void frame_left(std::uint64_t received);

private:
    // A key comes back after the web process has handled it; on a busy page several later keys
    // can be on their way by then, far fewer than this.
    static constexpr std::size_t remembered = 64;
    std::uint64_t m_total = 0;
    std::deque<KeyPress> m_recent;
    // The presses handed, and the page's count, at the page's last answer.
    std::uint64_t m_total_answered = 0;
    std::uint64_t m_received_answered = 0;
    // The presses handed before the last pointer press.
    std::uint64_t m_total_at_pointer = 0;
};

// Where a quit stands: nothing asked; the page asked and its answer awaited; the page asked but
// silent past the wait, with the user asked meanwhile (its answer is still taken); or the
// warning naming work on screen.
enum class QuitStage { Idle, Waiting, PageSilent, Warning };

struct QuitFlow {
    QuitStage stage = QuitStage::Idle;
    // The number of the last question asked of the page.
    std::uint64_t question = 0;
};

// The warning on screen at `stage`, naming the running export as far as it has gone now (the
// window shows it afresh while the export goes on, so the count on screen is never behind the
// export's own): at PageSilent, that the page did not answer in time (it may be busy with keys
// the user typed, so quitting may lose text it cannot name); at Warning, the page's work.
[[nodiscard]] QuitWarning warning_at(QuitStage stage, std::vector<std::string> const& page_work, std::optional<exports::ExportProgress> const& running);

// What the window does next. A warning on screen is replaced by the one a step shows.
enum class QuitAction {
    None,
    // Sends the page the question numbered `QuitFlow::question` and waits quit_answer_wait.
    AskPage,
    ShowPageSilentWarning,
    // Shows the warning naming the answer's work.
    ShowWarning,
    BringWarningForward,
    // Takes down what is on screen and stops waiting.
    Quit,
};

// The user quits (the menu, Ctrl+Q). `page_can_answer`: a page is loaded that could be asked;
// without one the app quits at once, unless `app_work` (what the app itself is doing that
// quitting stops) names something: then its warning shows.
[[nodiscard]] QuitAction on_quit_asked(QuitFlow& flow, bool page_can_answer, std::vector<std::string> const& app_work = {});

// The wait for the page's answer ended without one.
[[nodiscard]] QuitAction on_no_answer(QuitFlow& flow);

// The page answered (late answers included, until the user has chosen); an answer to another
// question than the last is ignored. Its work is what the window names, with the app's own
// (`work_quitting_loses`) added by the caller.
[[nodiscard]] QuitAction on_answer(QuitFlow& flow, QuitAnswer const& answer);

// The user chose in a warning: "Quit Anyway" (`quit_anyway`), or "Stay" (also Escape or closing
// it), after which a late answer of the page changes nothing.
[[nodiscard]] QuitAction on_warning_answered(QuitFlow& flow, bool quit_anyway);

// The warning on screen was shown afresh, naming `work` (what quitting now would lose, as it
// stands). Once it names nothing (the export it named has ended, and the page named nothing), the
// user's Quit is asked afresh, as if just chosen: the page is asked again (`page_can_answer`), or
// the app quits.
[[nodiscard]] QuitAction on_warning_refreshed(QuitFlow& flow, bool page_can_answer, std::vector<std::string> const& work);

} // namespace velmora::shell
