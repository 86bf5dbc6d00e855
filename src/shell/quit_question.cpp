/*
 * Reads the page's quit answer from its JSON request, builds the warning texts, counts key presses
 * handed to the web view, and steps a quit through its stages. Each on_* function checks the
 * current QuitStage, may move it, and returns the QuitAction its caller carries out; a step that
 * does not apply returns None. KeysHanded's awaited count is the page's count at its last answer
 * plus the presses handed since. That baseline moves forward on answered, and on frame_left for a
 * newer pointer press.
 */
#include "shell/quit_question.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace velmora::shell {
namespace {

// The text cut to at most `limit` bytes, ending on a whole character, with "…" when cut.
std::string capped(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    static constexpr std::string_view ellipsis = "…";
    // With limit 300 and the 3-byte "…", the cut starts at byte 297. If that byte is a
    // continuation byte, the cut moves back to the character's lead byte, which the substring
    // leaves out.
    auto end = limit - ellipsis.size();
    // Back over continuation bytes, so no character is cut in half.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // Whitespace left at the cut is trimmed before the ellipsis is added.
    return std::string(trim(text.substr(0, end))) + std::string(ellipsis);
}

} // namespace

std::optional<QuitAnswer> read_quit_answer(Json const& request)
{
    if (!request.is_object())
        return std::nullopt;
    auto question = request.find("question");
    auto work = request.find("unsavedWork");
    if (question == request.end() || !question->is_number_integer() || work == request.end() || !work->is_array())
        return std::nullopt;
    // A signed value below zero is refused, so get<std::uint64_t> only ever sees a count of zero
    // or more.
    if (!question->is_number_unsigned() && question->get<std::int64_t>() < 0)
        return std::nullopt;
    QuitAnswer answer { question->get<std::uint64_t>(), {}, read_keys_received(request) };
    for (auto const& entry : *work) {
        // Only kept texts count toward the cap: blank entries and entries that are not strings are
        // skipped without using a slot.
        if (answer.unsaved_work.size() == max_unsaved_work)
            break;
        if (!entry.is_string())
            continue;
        auto text = trim(entry.get_ref<std::string const&>());
        if (!text.empty())
            answer.unsaved_work.push_back(capped(to_valid_utf8(text), max_unsaved_work_bytes));
    }
    return answer;
}

std::optional<std::uint64_t> read_keys_received(Json const& request)
{
    if (!request.is_object())
        return std::nullopt;
    auto keys = request.find("keysReceived");
    // Only unsigned integers count; a negative, fractional or missing count gives nothing.
    if (keys == request.end() || !keys->is_number_unsigned())
        return std::nullopt;
    return keys->get<std::uint64_t>();
}

QuitWarning quit_warning(std::vector<std::string> const& unsaved_work)
{
    std::string details;
    for (auto const& text : unsaved_work) {
        // Lines are joined with '\n', and the last line has none after it.
        if (!details.empty())
            details += '\n';
        details += "• " + text;
    }
    return { "Unsaved work", "Quit and lose work that is not saved?", details };
}

std::string running_export_text(exports::ExportProgress const& running)
{
    return "An export is running: " + std::to_string(running.done) + " of " + std::to_string(running.total) + " photos done";
}

std::vector<std::string> work_quitting_loses(std::vector<std::string> page_work, std::optional<exports::ExportProgress> const& running)
{
    if (running)
        page_work.push_back(running_export_text(*running));
    return page_work;
}

QuitWarning warning_at(QuitStage stage, std::vector<std::string> const& page_work, std::optional<exports::ExportProgress> const& running)
{
    if (stage != QuitStage::PageSilent)
        return quit_warning(work_quitting_loses(page_work, running));
    QuitWarning silent { "Unsaved work", "Quit while the page is not answering?", "The page is not answering, so unsaved text may be lost." };
    // The export is added as one more bullet line under the silent-page text.
    if (running)
        silent.details += "\n" + quit_warning({ running_export_text(*running) }).details;
    return silent;
}

void KeysHanded::count(KeyPress press)
{
    // A press with the same time and keycode as one of the last 64 is WebKit's second pass of an
    // unhandled key, and is not counted again.
    if (std::find(m_recent.begin(), m_recent.end(), press) != m_recent.end())
        return;
    ++m_total;
    m_recent.push_back(press);
    if (m_recent.size() > remembered)
        m_recent.pop_front();
}

void KeysHanded::count_pointer_press()
{
    // Records the total when the press was handed, for frame_left to use as the new baseline.
    m_total_at_pointer = m_total;
}

void KeysHanded::restart()
{
    *this = KeysHanded {};
}

std::uint64_t KeysHanded::awaited() const
{
    // Say the page said 10 at its last answer, when 12 presses had been handed, and 3 more have
    // been handed since. The page is then awaited to reach 10 + (15 - 12) = 13.
    return m_received_answered + (m_total - m_total_answered);
}

void KeysHanded::answered(std::uint64_t received)
{
    m_total_answered = m_total;
    m_received_answered = received;
}

void KeysHanded::frame_left(std::uint64_t received)
{
    if (m_total_at_pointer < m_total_answered)
        return;
    // With no key handed between them, the press and the last answer may have reached the page in
    // either order: the later of the two counts holds.
    m_received_answered = m_total_at_pointer == m_total_answered ? std::max(m_received_answered, received) : received;
    // Continuing that example: with a pointer press at total 15 and received 11, the baseline
    // becomes 11 at 15, so at total 17 the awaited count is 13.
    m_total_answered = m_total_at_pointer;
}

QuitAction on_quit_asked(QuitFlow& flow, bool page_can_answer, std::vector<std::string> const& app_work)
{
    switch (flow.stage) {
    case QuitStage::Waiting:
        return QuitAction::None;
    case QuitStage::PageSilent:
    case QuitStage::Warning:
        return QuitAction::BringWarningForward;
    case QuitStage::Idle:
        break;
    }
    // With no page to ask, the app quits at once, unless the app's own work (a running export)
    // calls for a warning.
    if (!page_can_answer) {
        if (app_work.empty())
            return QuitAction::Quit;
        flow.stage = QuitStage::Warning;
        return QuitAction::ShowWarning;
    }
    flow.stage = QuitStage::Waiting;
    // Each ask takes a new number, so on_answer ignores answers to earlier questions.
    flow.question += 1;
    return QuitAction::AskPage;
}

QuitAction on_no_answer(QuitFlow& flow)
{
    // A timer that fires after the answer came, or after the user chose, finds the stage moved on
    // and does nothing.
    if (flow.stage != QuitStage::Waiting)
        return QuitAction::None;
    flow.stage = QuitStage::PageSilent;
    return QuitAction::ShowPageSilentWarning;
}

QuitAction on_answer(QuitFlow& flow, QuitAnswer const& answer)
{
    // Answers are taken while waiting and after the silent-page warning went up. Once the user
    // chooses, the stage is Idle and late answers change nothing.
    bool awaited = flow.stage == QuitStage::Waiting || flow.stage == QuitStage::PageSilent;
    if (!awaited || answer.question != flow.question)
        return QuitAction::None;
    if (answer.unsaved_work.empty()) {
        flow.stage = QuitStage::Idle;
        return QuitAction::Quit;
    }
    flow.stage = QuitStage::Warning;
    return QuitAction::ShowWarning;
}

QuitAction on_warning_answered(QuitFlow& flow, bool quit_anyway)
{
    // A warning answered when no warning stage is current changes nothing.
    if (flow.stage != QuitStage::PageSilent && flow.stage != QuitStage::Warning)
        return QuitAction::None;
    flow.stage = QuitStage::Idle;
    return quit_anyway ? QuitAction::Quit : QuitAction::None;
}

QuitAction on_warning_refreshed(QuitFlow& flow, bool page_can_answer, std::vector<std::string> const& work)
{
    if (flow.stage != QuitStage::Warning || !work.empty())
        return QuitAction::None;
    // The stage goes to Idle first because on_quit_asked only proceeds from Idle. With no app work
    // passed, a page that cannot answer means the app quits.
    flow.stage = QuitStage::Idle;
    return on_quit_asked(flow, page_can_answer);
}

} // namespace velmora::shell
