// The page's answer to the quit question and the warning made of it: the page's texts reach the
// warning trimmed and capped, and an answer that is not one is no answer. And the steps of a quit:
// a page silent past the wait has the user asked, not the app quit, and its late answer counts
// until the user has chosen, and a warning left with nothing to name gives way to the quit asked
// afresh. And the keys the question awaits: those typed into a frame are passed over.
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "shell/quit_question.hpp"

namespace {

using velmora::Json;
using velmora::shell::max_unsaved_work;
using velmora::shell::QuitAction;
using velmora::shell::QuitAnswer;
using velmora::shell::QuitFlow;
using velmora::shell::max_unsaved_work_bytes;
using velmora::shell::quit_warning;
using velmora::shell::read_quit_answer;
using velmora::shell::work_quitting_loses;
using velmora::exports::ExportProgress;

TEST(QuitQuestion, AnAnswerKeepsItsQuestionAndItsTrimmedTexts)
{
    // The question number comes back as given. Texts are trimmed at both ends, and entries that
    // are empty, only spaces or not strings (7, null) are dropped, so these six entries keep two.
    auto answer = read_quit_answer(Json::parse(R"({"kind":"quit-answer","question":3,
        "unsavedWork":["  3 photos have edits that are not written into their files yet ", "", "   ", 7, null, "A story"]})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->question, 3u);
    EXPECT_EQ(answer->unsaved_work, (std::vector<std::string> { "3 photos have edits that are not written into their files yet", "A story" }));

    // Without keysReceived the count stays unset rather than becoming zero.
    EXPECT_EQ(answer->keys_received, std::nullopt);

    auto nothing = read_quit_answer(Json::parse(R"({"question":4,"unsavedWork":[],"keysReceived":12})"));
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->unsaved_work.empty());
    EXPECT_EQ(nothing->keys_received, 12u);
    // A negative count is dropped on its own; the rest of the answer is still read.
    EXPECT_EQ(read_quit_answer(Json::parse(R"({"question":4,"unsavedWork":[],"keysReceived":-1})"))->keys_received, std::nullopt);
}

TEST(QuitQuestion, WhatIsNotAnAnswerIsRefused)
{
    // Refused here: a non-object; a question that is missing, negative, a string or fractional; a
    // missing unsavedWork; and an unsavedWork that is not an array.
    for (auto text : { R"([])", R"({"unsavedWork":[]})", R"({"question":-1,"unsavedWork":[]})", R"({"question":"1","unsavedWork":[]})",
             R"({"question":1.5,"unsavedWork":[]})", R"({"question":1})", R"({"question":1,"unsavedWork":"3 photos"})" })
        EXPECT_FALSE(read_quit_answer(Json::parse(text))) << text;
}

TEST(QuitQuestion, ALongOrManyTextedAnswerIsCappedOnWholeCharacters)
{
    // "ü" is two bytes: a cut at an odd byte would halve one.
    std::string umlauts;
    // The ü text holds as many characters as the cap has bytes, and the ASCII text holds twice the
    // cap in letters, so both must be cut.
    for (std::size_t index = 0; index < max_unsaved_work_bytes; ++index)
        umlauts += "ü";
    Json work = Json::array({ std::string(max_unsaved_work_bytes * 2, 'a'), umlauts });
    // Two long texts plus max_unsaved_work short ones make two more entries than the list may
    // keep.
    for (std::size_t index = 0; index < max_unsaved_work; ++index)
        work.push_back("item " + std::to_string(index));
    auto answer = read_quit_answer(Json { { "question", 1 }, { "unsavedWork", work } });
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->unsaved_work.size(), max_unsaved_work);
    for (auto const& text : answer->unsaved_work) {
        EXPECT_LE(text.size(), max_unsaved_work_bytes);
        EXPECT_TRUE(velmora::is_valid_utf8(text));
    }
    // A cut text still fits the byte cap with its ellipsis. The second one ending in "ü…" shows
    // the cut fell between whole characters.
    EXPECT_TRUE(answer->unsaved_work[0].ends_with("…"));
    EXPECT_TRUE(answer->unsaved_work[1].ends_with("ü…"));
    // The two long texts take the first slots, so the kept short items run from item 0 to item
    // max_unsaved_work − 3. With a cap of 5, that is items 0, 1 and 2.
    EXPECT_EQ(answer->unsaved_work.back(), "item " + std::to_string(max_unsaved_work - 3));
}

TEST(QuitQuestion, TheWarningNamesEachPieceOfWorkOnALineOfItsOwn)
{
    auto warning = quit_warning({ "3 photos have edits that are not written into their files yet", "A story has unsaved text" });
    // Each text gets a "• " bullet, and the lines are joined by newlines with none after the last.
    EXPECT_EQ(warning.details, "• 3 photos have edits that are not written into their files yet\n• A story has unsaved text");
    EXPECT_FALSE(warning.headline.empty());
}

TEST(QuitQuestion, ARunningExportIsNamedAfterThePagesWorkAndWhenThePageIsSilent)
{
    // A running export becomes one more line after the page's texts, telling photos done of the
    // total. With no export, the page's list comes back unchanged.
    auto warning = quit_warning(work_quitting_loses({ "1 edit is not saved yet" }, ExportProgress { 96, 600 }));
    EXPECT_EQ(warning.details, "• 1 edit is not saved yet\n• An export is running: 96 of 600 photos done");
    EXPECT_EQ(work_quitting_loses({ "1 edit is not saved yet" }, std::nullopt), std::vector<std::string> { "1 edit is not saved yet" });

    using velmora::shell::QuitStage;
    using velmora::shell::warning_at;
    // At the Warning stage, warning_at gives the same details that quit_warning makes from the
    // page's texts and the export line.
    EXPECT_EQ(warning_at(QuitStage::Warning, { "1 edit is not saved yet" }, ExportProgress { 195, 300 }).details,
        "• 1 edit is not saved yet\n• An export is running: 195 of 300 photos done");
    // At the PageSilent stage the page has named nothing. The details open with a sentence about
    // the silent page, and any export follows as a bullet.
    auto silent = warning_at(QuitStage::PageSilent, {}, ExportProgress { 195, 300 });
    EXPECT_EQ(silent.headline, "Quit while the page is not answering?");
    EXPECT_EQ(silent.details, "The page is not answering, so unsaved text may be lost.\n• An export is running: 195 of 300 photos done");
    EXPECT_EQ(warning_at(QuitStage::PageSilent, {}, std::nullopt).details, "The page is not answering, so unsaved text may be lost.");
}

TEST(QuitQuestion, EveryKeyPressIsCountedOnceThoughAnUnhandledKeyPassesTwice)
{
    using velmora::shell::KeyPress;
    // KeysHanded counts the key presses the window hands to the page, so that a quit answer's own
    // count can be checked against them.
    velmora::shell::KeysHanded keys;
    // "ab", then Shift, which the page leaves unhandled: WebKit sends it through the view again
    // after "c" was already handed over; the same key pressed again later is a press of its own.
    keys.count(KeyPress { 100, 38 });
    keys.count(KeyPress { 112, 56 });
    keys.count(KeyPress { 130, 50 });
    keys.count(KeyPress { 131, 54 });
    // This press at time 130 matches one from two calls back, so a repeat is found even when it is
    // not the latest press.
    keys.count(KeyPress { 130, 50 });
    keys.count(KeyPress { 150, 38 });
    EXPECT_EQ(keys.awaited(), 5u);
    // restart forgets every press counted so far, as when a new page loads.
    keys.restart();
    EXPECT_EQ(keys.awaited(), 0u);
    keys.count(KeyPress { 100, 38 });
    EXPECT_EQ(keys.awaited(), 1u) << "a new page counts afresh";
}

// One quit question as the page meets it: the presses the window hands it before (or, `new_page`,
// after loading a new page), the page's own count when it answers, and whether it names keys it
// has not received (its count short of the one the question awaits).
struct KeysAtQuestion {
    std::uint64_t handed;
    std::uint64_t received;
    bool named;
    bool new_page = false;
};

TEST(QuitQuestion, KeysArePassedOverOnlyInTheQuestionBeforeWhichTheyWereHanded)
{
    struct KeysCase {
        char const* name;
        std::vector<KeysAtQuestion> questions;
    };
    KeysCase const cases[] = {
        { "keys all in name nothing", { { 5, 5, false }, { 3, 8, false } } },
        { "keys a busy page has not received are named once; with nothing typed since, nothing is",
            { { 5, 3, true }, { 0, 3, false }, { 0, 3, false } } },
        { "keys that reach the page after its answer leave no gap behind", { { 5, 3, true }, { 0, 5, false }, { 2, 7, false } } },
        { "keys typed into a frame are not the page's: later questions look only at keys since",
            { { 4, 0, true }, { 2, 2, false }, { 0, 2, false } } },
        { "keys missing at a later question are named then", { { 5, 5, false }, { 3, 6, true }, { 1, 7, false } } },
        { "a new page counts afresh", { { 5, 3, true }, { 2, 2, false, true }, { 0, 2, false } } },
    };
    // One clock runs across all cases, so no press repeats an earlier press's time and none is
    // taken for a second pass of the same key.
    std::uint32_t time = 0;
    for (auto const& keys_case : cases) {
        SCOPED_TRACE(keys_case.name);
        velmora::shell::KeysHanded keys;
        for (std::size_t index = 0; index < keys_case.questions.size(); ++index) {
            auto const& question = keys_case.questions[index];
            if (question.new_page)
                keys.restart();
            for (std::uint64_t press = 0; press < question.handed; ++press)
                keys.count(velmora::shell::KeyPress { ++time, 38 });
            // In these cases, awaited is the page's last answered count plus the presses since.
            // After an answer of 5, three presses await 8, so a count of 6 names keys; after
            // answering 6, one press awaits 7.
            EXPECT_EQ(question.received < keys.awaited(), question.named) << "question " << index << " awaits " << keys.awaited();
            // The answered count becomes the base for the next question, so keys named once are
            // not named again.
            keys.answered(question.received);
        }
    }
}

// Keys typed into a frame, then the pointer press that takes the focus from it back to the page:
// the events as the window meets them, and the count the quit question then awaits.
TEST(QuitQuestion, KeysHandedBeforeThePressThatLeavesAFrameAreNotAwaited)
{
    enum class Event { Key, PointerPress, FrameLeft, Answer };
    struct Step {
        Event event;
        // The page's count it tells with FrameLeft or Answer.
        std::uint64_t received = 0;
    };
    struct FrameCase {
        char const* name;
        std::vector<Step> steps;
        std::uint64_t awaited;
    };
    using enum Event;
    // In the first case, the answer sets 3 and three keys raise it to 6. frame_left with 3 after
    // the press drops the keys handed before the press, leaving 3. In the third case, 0 plus the
    // one key after the press gives 1.
    FrameCase const cases[] = {
        { "keys typed into a frame, then a press on the page: none of them is awaited",
            { { Answer, 3 }, { Key }, { Key }, { Key }, { PointerPress }, { FrameLeft, 3 } }, 3 },
        { "keys typed after the press are awaited", { { Answer, 3 }, { Key }, { Key }, { PointerPress }, { FrameLeft, 3 }, { Key }, { Key } }, 5 },
        { "keys handed after the press stay awaited though the page tells of it after them (a busy page)",
            { { Key }, { Key }, { PointerPress }, { Key }, { FrameLeft, 0 } }, 1 },
        { "a press older than the page's last answer changes nothing",
            { { Key }, { PointerPress }, { Key }, { Key }, { Answer, 2 }, { FrameLeft, 0 } }, 2 },
        { "a press and an answer with no key between them: the later count holds",
            { { Key }, { Key }, { PointerPress }, { Answer, 2 }, { FrameLeft, 1 } }, 2 },
    };
    std::uint32_t time = 0;
    for (auto const& frame_case : cases) {
        SCOPED_TRACE(frame_case.name);
        velmora::shell::KeysHanded keys;
        for (auto const& step : frame_case.steps) {
            switch (step.event) {
            case Key:
                keys.count(velmora::shell::KeyPress { ++time, 38 });
                break;
            case PointerPress:
                keys.count_pointer_press();
                break;
            case FrameLeft:
                keys.frame_left(step.received);
                break;
            case Answer:
                keys.answered(step.received);
                break;
            }
        }
        // In the last two cases the press is no newer than the answer, so frame_left's count does
        // not replace the answer's 2.
        EXPECT_EQ(keys.awaited(), frame_case.awaited);
    }
}

// The steps are events from the user (Quit, Stay, QuitAnyway), from the page (an answer or
// silence) and from the export (ended or going on). Each one reaches the flow through take.
enum class Step { Quit, QuitWithoutPage, QuitWithoutPageWhileExporting, NoAnswer, AnswerNothing, AnswerNothingWhileExporting, AnswerWork,
    AnswerEarlierQuestion, Stay, QuitAnyway, ExportEnded, ExportEndedWithoutPage, ExportGoesOn };

struct FlowCase {
    char const* name;
    // Each step is paired with the action the flow must return for it.
    std::vector<std::pair<Step, QuitAction>> steps;
};

// Answers carry flow.question, the number of the question now open. AnswerEarlierQuestion carries
// the number before it, as a late reply to an earlier quit would.
QuitAction take(QuitFlow& flow, Step step)
{
    using namespace velmora::shell;
    switch (step) {
    case Step::Quit:
        // The flag tells whether there is a page to ask. Without one, the flow decides from the
        // work passed in, here a running export.
        return on_quit_asked(flow, true);
    case Step::QuitWithoutPage:
        return on_quit_asked(flow, false);
    case Step::QuitWithoutPageWhileExporting:
        return on_quit_asked(flow, false, work_quitting_loses({}, ExportProgress { 96, 600 }));
    case Step::NoAnswer:
        return on_no_answer(flow);
    case Step::AnswerNothing:
        return on_answer(flow, QuitAnswer { flow.question, {}, std::nullopt });
    case Step::AnswerNothingWhileExporting:
        return on_answer(flow, QuitAnswer { flow.question, work_quitting_loses({}, ExportProgress { 96, 600 }), std::nullopt });
    case Step::AnswerWork:
        return on_answer(flow, QuitAnswer { flow.question, { "1 edit is not saved yet" }, std::nullopt });
    case Step::AnswerEarlierQuestion:
        return on_answer(flow, QuitAnswer { flow.question - 1, {}, std::nullopt });
    case Step::Stay:
        return on_warning_answered(flow, false);
    case Step::QuitAnyway:
        return on_warning_answered(flow, true);
    case Step::ExportEnded:
        // The refresh passes whether a page is there and what work is left. With no work left, a
        // page is asked afresh and no page means quitting; with work still there, the warning
        // stays.
        return on_warning_refreshed(flow, true, {});
    case Step::ExportEndedWithoutPage:
        return on_warning_refreshed(flow, false, {});
    case Step::ExportGoesOn:
        return on_warning_refreshed(flow, true, work_quitting_loses({}, ExportProgress { 97, 600 }));
    }
    // A value outside the listed steps calls nothing and leaves the flow untouched.
    return QuitAction::None;
}

TEST(QuitQuestion, EachStepOfAQuitDoesWhatTheUserAndThePageSaid)
{
    using enum QuitAction;
    // In the last case, Stay closes the silent-page warning and the second Quit opens a new
    // question. The reply to the old question then returns None, and only the reply to the new one
    // quits.
    FlowCase const cases[] = {
        { "without a page the app quits at once", { { Step::QuitWithoutPage, Quit } } },
        { "nothing unsaved quits", { { Step::Quit, AskPage }, { Step::AnswerNothing, Quit } } },
        { "a running export is warned of though the page names nothing",
            { { Step::Quit, AskPage }, { Step::AnswerNothingWhileExporting, ShowWarning }, { Step::Stay, None } } },
        { "without a page a running export is warned of", { { Step::QuitWithoutPageWhileExporting, ShowWarning }, { Step::QuitAnyway, Quit } } },
        { "named work is warned of; Stay keeps the app", { { Step::Quit, AskPage }, { Step::AnswerWork, ShowWarning }, { Step::Stay, None } } },
        { "a silent page has the user asked, who may quit anyway",
            { { Step::Quit, AskPage }, { Step::NoAnswer, ShowPageSilentWarning }, { Step::QuitAnyway, Quit } } },
        { "a late answer of nothing unsaved quits from the question",
            { { Step::Quit, AskPage }, { Step::NoAnswer, ShowPageSilentWarning }, { Step::AnswerNothing, Quit } } },
        { "a late answer naming work turns the question into the warning",
            { { Step::Quit, AskPage }, { Step::NoAnswer, ShowPageSilentWarning }, { Step::AnswerWork, ShowWarning }, { Step::QuitAnyway, Quit } } },
        { "after Stay a late answer quits nothing",
            { { Step::Quit, AskPage }, { Step::NoAnswer, ShowPageSilentWarning }, { Step::Stay, None }, { Step::AnswerNothing, None } } },
        { "Quit again while waiting asks nothing new; while a warning shows it brings it forward",
            { { Step::Quit, AskPage }, { Step::Quit, None }, { Step::NoAnswer, ShowPageSilentWarning }, { Step::Quit, BringWarningForward },
                { Step::AnswerWork, ShowWarning }, { Step::Quit, BringWarningForward } } },
        { "a warning left with nothing to name asks afresh: the page, then quits on its answer",
            { { Step::Quit, AskPage }, { Step::AnswerNothingWhileExporting, ShowWarning }, { Step::ExportGoesOn, None }, { Step::ExportEnded, AskPage },
                { Step::AnswerNothing, Quit } } },
        { "asked afresh, the page may name work of its own",
            { { Step::Quit, AskPage }, { Step::AnswerNothingWhileExporting, ShowWarning }, { Step::ExportEnded, AskPage },
                { Step::AnswerWork, ShowWarning } } },
        { "without a page a warning left with nothing to name quits",
            { { Step::QuitWithoutPageWhileExporting, ShowWarning }, { Step::ExportEndedWithoutPage, Quit } } },
        { "the page's silence still has the user asked after the export", { { Step::Quit, AskPage }, { Step::NoAnswer, ShowPageSilentWarning }, { Step::ExportEnded, None } } },
        { "a new quit asks a new question: the answer to the last one is not taken for it",
            { { Step::Quit, AskPage }, { Step::NoAnswer, ShowPageSilentWarning }, { Step::Stay, None }, { Step::Quit, AskPage },
                { Step::AnswerEarlierQuestion, None }, { Step::AnswerNothing, Quit } } },
    };
    for (auto const& flow_case : cases) {
        SCOPED_TRACE(flow_case.name);
        // Each case starts from a fresh QuitFlow and runs its steps in order, since the flow's
        // state carries from one step to the next.
        QuitFlow flow;
        for (std::size_t index = 0; index < flow_case.steps.size(); ++index) {
            auto [step, expected] = flow_case.steps[index];
            EXPECT_EQ(take(flow, step), expected) << "step " << index;
        }
    }
}

} // namespace
