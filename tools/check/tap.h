// tap.h - the Test Anything Protocol, version 13, as a program under test
// prints it on its standard output: test points and the "# " lines that
// follow each, the plan, a bail-out, and the first way the stream breaks
// the protocol or its own plan. The stream is read as it comes, in pieces
// of any size, and what is kept of it is bounded whatever the program
// writes; its text is kept as Printable (text.h) makes it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zantbug::check {

struct TapPoint {
    int number = 0;
    bool ok = false;
    std::string name;       // the description, without its leading "- "
    std::string directive;  // "SKIP" or "TODO" (as TAP spells them), empty for none
    std::string reason;     // what follows the directive
    std::string sentence;   // the "# " lines after the point, joined by blanks
    long atMs = 0;          // when its line was read
    // A failure by TAP's rule: not ok, and not marked TODO.
    bool Failed() const { return !ok && directive != "TODO"; }
};

class TapReader {
public:
    static constexpr size_t kMaxLine = 4096;      // bytes of a line read; the rest is skipped
    static constexpr size_t kMaxPoints = 10000;   // points kept
    static constexpr size_t kMaxName = 200;       // characters of a point's name kept
    static constexpr size_t kMaxSentence = 600;   // and of its sentence
    static constexpr size_t kMaxLastLine = 160;   // and of each of the last lines

    // The next bytes of the stream, read at `nowMs`.
    void Feed(std::string_view bytes, long nowMs = 0);
    // The stream has ended: a last line with no newline is read, and what
    // the plan announced and was not reported is found.
    void End();

    const std::vector<TapPoint> &points() const { return points_; }
    int plan() const { return plan_; }  // N of "1..N"; -1 for none
    const std::string &planReason() const { return planReason_; }  // "1..0 # SKIP why"
    bool bailedOut() const { return bailedOut_; }
    const std::string &bailReason() const { return bailReason_; }
    // The first way the stream breaks TAP or its plan ("point 3 comes
    // after point 1: point 2 is missing"), as a clause; empty when none.
    const std::string &broken() const { return broken_; }
    // A plan, a test point or a bail-out was read.
    bool SawTap() const { return plan_ >= 0 || !points_.empty() || bailedOut_; }
    // Nothing more is due: the program bailed out, or gave its plan and as
    // many points.
    bool Complete() const { return bailedOut_ || (plan_ >= 0 && reported_ >= plan_); }
    int failures() const { return failures_; }
    // The last few lines that were not empty.
    std::vector<std::string> LastLines() const { return {last_.begin(), last_.end()}; }

private:
    void Line(std::string_view line);
    void Version(std::string_view line);
    void Plan(std::string_view line);
    void Point(std::string_view line, bool ok);
    void Diagnostic(std::string_view text);
    void FinishPoint();
    void Break(const std::string &why);

    std::string partial_;       // a line not ended yet, at most kMaxLine bytes
    bool skipping_ = false;     // the rest of a line longer than kMaxLine
    long nowMs_ = 0;
    long lineNumber_ = 0;
    bool ended_ = false;
    std::vector<TapPoint> points_;
    int reported_ = 0;          // points read, kept or not
    int lastNumber_ = 0;
    int failures_ = 0;
    int plan_ = -1;
    bool planFirst_ = false;    // the plan came before any point
    std::string planReason_;
    bool diagnosing_ = false;   // "# " lines go to the last point
    std::string raw_;           // those lines so far, enough of them for kMaxSentence characters
    bool bailedOut_ = false;
    std::string bailReason_;
    std::string broken_;
    std::deque<std::string> last_;
};

}  // namespace zantbug::check
