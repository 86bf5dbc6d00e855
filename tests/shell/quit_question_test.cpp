// The page's answer to the quit question and the warning made of it: the page's texts reach the
// warning trimmed and capped, and an answer that is not one is no answer.
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "shell/quit_question.hpp"

namespace {

using velmora::Json;
using velmora::shell::max_unsaved_work;
using velmora::shell::max_unsaved_work_bytes;
using velmora::shell::quit_warning;
using velmora::shell::read_quit_answer;

TEST(QuitQuestion, AnAnswerKeepsItsQuestionAndItsTrimmedTexts)
{
    auto answer = read_quit_answer(Json::parse(R"({"kind":"quit-answer","question":3,
        "unsavedWork":["  3 photos have edits that are not written into their files yet ", "", "   ", 7, null, "A story"]})"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->question, 3u);
    EXPECT_EQ(answer->unsaved_work, (std::vector<std::string> { "3 photos have edits that are not written into their files yet", "A story" }));

    auto nothing = read_quit_answer(Json::parse(R"({"question":4,"unsavedWork":[]})"));
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->unsaved_work.empty());
}

TEST(QuitQuestion, WhatIsNotAnAnswerIsRefused)
{
    for (auto text : { R"([])", R"({"unsavedWork":[]})", R"({"question":-1,"unsavedWork":[]})", R"({"question":"1","unsavedWork":[]})",
             R"({"question":1.5,"unsavedWork":[]})", R"({"question":1})", R"({"question":1,"unsavedWork":"3 photos"})" })
        EXPECT_FALSE(read_quit_answer(Json::parse(text))) << text;
}

TEST(QuitQuestion, ALongOrManyTextedAnswerIsCappedOnWholeCharacters)
{
    // "ü" is two bytes: a cut at an odd byte would halve one.
    std::string umlauts;
    for (std::size_t index = 0; index < max_unsaved_work_bytes; ++index)
        umlauts += "ü";
    Json work = Json::array({ std::string(max_unsaved_work_bytes * 2, 'a'), umlauts });
    for (std::size_t index = 0; index < max_unsaved_work; ++index)
        work.push_back("item " + std::to_string(index));
    auto answer = read_quit_answer(Json { { "question", 1 }, { "unsavedWork", work } });
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->unsaved_work.size(), max_unsaved_work);
    for (auto const& text : answer->unsaved_work) {
        EXPECT_LE(text.size(), max_unsaved_work_bytes);
        EXPECT_TRUE(velmora::is_valid_utf8(text));
    }
    EXPECT_TRUE(answer->unsaved_work[0].ends_with("…"));
    EXPECT_TRUE(answer->unsaved_work[1].ends_with("ü…"));
    EXPECT_EQ(answer->unsaved_work.back(), "item " + std::to_string(max_unsaved_work - 3));
}

TEST(QuitQuestion, TheWarningNamesEachPieceOfWorkOnALineOfItsOwn)
{
    auto warning = quit_warning({ "3 photos have edits that are not written into their files yet", "A story has unsaved text" });
    EXPECT_EQ(warning.details, "• 3 photos have edits that are not written into their files yet\n• A story has unsaved text");
    EXPECT_FALSE(warning.headline.empty());
}

} // namespace
