// tap_test.cpp - the TAP reader of zantbug-check --api on a table of
// streams, good and broken, each read whole and one byte at a time; what
// each point says; and how much of a stream it keeps.
#include "check/tap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zantbug::check::TapPoint;
using zantbug::check::TapReader;

struct Stream {
    const char *name;
    std::string text;
    int plan;            // -1: none
    size_t points;       // kept
    int failures;
    const char *broken;  // in the clause, "" for none; the points after it are not kept
};

std::vector<Stream> Streams()
{
    return {
        // Good streams.
        {"VersionPlanFirst", "TAP version 13\n1..2\nok 1 - a\nnot ok 2 - b\n# why\n", 2, 2, 1, ""},
        {"PlanAtTheEnd", "ok 1 - a\nok 2 - b\n1..2\n", 2, 2, 0, ""},
        {"NoVersionLine", "1..1\nok 1\n", 1, 1, 0, ""},
        {"CrLf", "TAP version 13\r\n1..1\r\nok 1 - a\r\n# said\r\n", 1, 1, 0, ""},
        {"NoNumbers", "1..3\nok - a\nnot ok - b\nok\n", 3, 3, 1, ""},
        {"Directives", "1..3\nnot ok 1 - a # TODO later\nok 2 - b # skip no way\nok 3 - c \\# d\n", 3, 3, 0, ""},
        {"UnknownLinesPassedOver", "1..2\nhello\nok 1\n  ---\n  ok 7\n  ...\nokay\nnot  ok 3\nok 2\n", 2, 2, 0, ""},
        {"SkipAll", "1..0 # SKIP no display\n", 0, 0, 0, ""},
        {"BailOut", "1..3\nok 1\nBail out! no memory\nok 2\nok 3\n", 3, 1, 0, ""},
        // Streams that break TAP or their plan.
        {"Repeated", "1..2\nok 1\nok 1\n", 2, 1, 0, "point 1 is repeated (line 3)"},
        {"Skipped", "1..3\nok 1\nok 3\nok 2\n", 3, 1, 0, "point 3 comes after point 1: point 2 is missing"},
        {"FirstIsNotOne", "1..3\nok 2\nok 3\n", 3, 0, 0, "point 2 is the first: point 1 is missing"},
        {"Backwards", "1..3\nok 1\nok 2\nok 1\n", 3, 2, 0, "point 1 comes after point 2, out of order"},
        {"PointZero", "1..1\nok 0\n", 1, 0, 0, "point 0 is no point"},
        {"BeyondThePlan", "1..1\nok 1\nok 2\n", 1, 1, 0, "point 2 is beyond its plan 1..1"},
        {"EndsShort", "1..3\nok 1\nnot ok 2\n", 3, 2, 1, "it reported 2 of the 3 points its plan 1..3 announced"},
        {"NoPointAtAll", "1..2\n", 2, 0, 0, "it reported 0 of the 2 points"},
        {"PlanAtTheEndDoesNotMatch", "ok 1\nok 2\n1..3\n", 3, 2, 0,
         "its plan 1..3 at the end does not match the 2 points before it"},
        {"SecondPlan", "1..2\nok 1\nok 2\n1..2\n", 2, 2, 0, "second plan, 1..2 on line 4"},
        {"PointAfterThePlanAtTheEnd", "ok 1\n1..1\nok 2\n", 1, 1, 0, "point 2 comes after the plan at the end"},
        {"NoPlan", "ok 1\nok 2\n", -1, 2, 0, "it reported 2 points and no plan"},
        {"VersionNotFirst", "1..1\nTAP version 13\nok 1\n", 1, 0, 0, "is line 2, not the first"},
        {"OtherVersion", "TAP version 14\n1..1\nok 1\n", 1, 0, 0, "this tool reads TAP version 13"},
        {"NotAPlan", "1..x\nok 1\n", -1, 0, 0, "\"1..x\", is no plan"},
        {"PlanFromTwo", "2..3\nok 2\nok 3\n", -1, 0, 0, "\"2..3\", is no plan"},
        {"HugePlan", "1..99999999999\nok 1\n", -1, 0, 0, "has more points than this tool reads"},
    };
}

void PrintTo(const Stream &s, std::ostream *os) { *os << s.name; }

class TapStreams : public ::testing::TestWithParam<Stream> {};

void Expect(const TapReader &tap, const Stream &s, const char *how)
{
    EXPECT_EQ(tap.plan(), s.plan) << how;
    EXPECT_EQ(tap.points().size(), s.points) << how;
    EXPECT_EQ(tap.failures(), s.failures) << how;
    if (*s.broken)
        EXPECT_NE(tap.broken().find(s.broken), std::string::npos) << how << ": " << tap.broken();
    else
        EXPECT_EQ(tap.broken(), "") << how;
}

// Read whole, and a byte at a time: a line that arrives in pieces is the
// same line.
TEST_P(TapStreams, PlanPointsFailuresAndTheFirstBreak)
{
    const Stream &s = GetParam();
    TapReader whole;
    whole.Feed(s.text);
    whole.End();
    Expect(whole, s, "whole");
    TapReader bytes;
    for (char c : s.text)
        bytes.Feed(std::string_view(&c, 1));
    bytes.End();
    Expect(bytes, s, "byte by byte");
}

INSTANTIATE_TEST_SUITE_P(Table, TapStreams, ::testing::ValuesIn(Streams()),
                         [](const ::testing::TestParamInfo<Stream> &i) { return std::string(i.param.name); });

TapReader Read(const std::string &text)
{
    TapReader tap;
    tap.Feed(text);
    tap.End();
    return tap;
}

// What each point says: its number, name, directive and the "# " lines
// after it, which the program's notes before the first point and after
// the plan at the end are not.
TEST(TapPoints, NamesDirectivesAndSentences)
{
    TapReader tap = Read("# a note first\nok 1 - resource 101\n# It is a packed DIB.\n#   Of 1200 bytes.  \n"
                         "not ok 2 draw # TODO later on\n#no blank\nok 3 - c \\# d \\\\ e\n"
                         "ok 4 # SKIPPED no bitmap\n1..4\n# 0 failed\n");
    ASSERT_EQ(tap.points().size(), 4u);
    const std::vector<TapPoint> &p = tap.points();
    EXPECT_EQ(p[0].name, "resource 101");
    EXPECT_EQ(p[0].sentence, "It is a packed DIB. Of 1200 bytes.");
    EXPECT_EQ(p[1].name, "draw");
    EXPECT_EQ(p[1].directive, "TODO");
    EXPECT_EQ(p[1].reason, "later on");
    EXPECT_FALSE(p[1].ok);
    EXPECT_FALSE(p[1].Failed());
    EXPECT_EQ(p[1].sentence, "no blank");
    EXPECT_EQ(p[2].name, "c # d \\\\ e");  // an escaped backslash, shown escaped again
    EXPECT_EQ(p[2].directive, "");
    EXPECT_EQ(p[3].directive, "SKIP");
    EXPECT_EQ(p[3].reason, "no bitmap");
    EXPECT_EQ(p[3].sentence, "");  // "# 0 failed" follows the plan
}

TEST(TapPoints, BailOutKeepsItsReasonAndWhatCameBefore)
{
    TapReader tap = Read("1..5\nok 1\n# fine\nBail out!   no memory for the DIB section  \nnot ok 2\n");
    EXPECT_TRUE(tap.bailedOut());
    EXPECT_EQ(tap.bailReason(), "no memory for the DIB section");
    ASSERT_EQ(tap.points().size(), 1u);
    EXPECT_EQ(tap.points()[0].sentence, "fine");
    EXPECT_EQ(tap.broken(), "");  // a bail-out is said as one, not as missing points
    EXPECT_TRUE(tap.Complete());
}

// A line is read up to TapReader::kMaxLine bytes: the rest of it, however
// long and whatever it holds, is no line of its own; names and sentences
// are cut, and so is what is said of a point's many "# " lines.
TEST(TapPoints, LongLinesAreCut)
{
    std::string longName(100000, 'n');
    std::string text = "1..2\nok 1 - " + longName + "\n";
    for (int i = 0; i < 1000; i++)
        text += "# " + std::string(50, 's') + "\n";
    text += std::string(TapReader::kMaxLine, 'x') + "1..7\n";  // "1..7" lies past the cut
    text += "ok 2\n";
    TapReader tap = Read(text);
    EXPECT_EQ(tap.broken(), "");
    EXPECT_EQ(tap.plan(), 2);
    ASSERT_EQ(tap.points().size(), 2u);
    const TapPoint &p = tap.points()[0];
    EXPECT_EQ(p.name, std::string(TapReader::kMaxName, 'n') + "...");
    EXPECT_EQ(p.sentence.size(), TapReader::kMaxSentence + 3);
    EXPECT_EQ(p.sentence.substr(p.sentence.size() - 3), "...");
    for (const std::string &line : tap.LastLines())
        EXPECT_LE(line.size(), TapReader::kMaxLastLine + 3);
}

// What is kept of the program's text is escaped as Printable does it: a
// terminal's escape sequence, a byte that is no UTF-8.
TEST(TapPoints, TextIsEscaped)
{
    TapReader tap = Read("1..1\nok 1 - \x1b[2Jred\xff\n# caf\xc3\xa9 \x1b]0;title\x07\n");
    ASSERT_EQ(tap.points().size(), 1u);
    EXPECT_EQ(tap.points()[0].name, "\\x1B[2Jred\\xFF");
    EXPECT_EQ(tap.points()[0].sentence, "caf\xc3\xa9 \\x1B]0;title\\x07");
    EXPECT_EQ(tap.LastLines().back(), "# caf\xc3\xa9 \\x1B]0;title\\x07");
}

TEST(TapPoints, TheLastLinesForASentence)
{
    TapReader tap = Read("one\n\n  \ntwo\nthree\nfour");  // the last without a newline
    std::vector<std::string> want = {"two", "three", "four"};
    EXPECT_EQ(tap.LastLines(), want);
    EXPECT_FALSE(tap.SawTap());
}

}  // namespace
