// tap.cpp - reading TAP version 13 line by line: the version line, the
// plan at the start or the end, test points with their directives and
// diagnostics, and a bail-out; everything else (a YAML block, indented
// under its point, among them) is an unknown line, which TAP says to pass
// over.
#include "check/tap.h"

#include <algorithm>

#include "check/text.h"

namespace zantbug::check {
namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at the start of `s` as a number, taken off `s`; -1 when there are
// none, and a number too large for a count as 1000000000.
long TakeNumber(std::string_view *s)
{
    long n = -1;
    while (!s->empty() && IsDigit(s->front())) {
        n = n < 0 ? 0 : n;
        if (n < 100000000)
            n = n * 10 + (s->front() - '0');
        else
            n = 1000000000;
        s->remove_prefix(1);
    }
    return n;
}

// The word at the start of `s` (case aside) is `word`, or with `longer`
// begins with it: "SKIP" takes "skipped", "TODO" takes nothing more.
bool WordIs(std::string_view s, std::string_view word, bool longer)
{
    if (s.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); i++)
        if ((s[i] | 0x20) != (word[i] | 0x20))
            return false;
    if (s.size() == word.size() || longer)
        return true;
    char next = s[word.size()];
    return !((next | 0x20) >= 'a' && (next | 0x20) <= 'z') && !IsDigit(next) && next != '_';
}

// A description with TAP's escapes ("\#", "\\") read.
std::string Unescaped(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '#' || s[i + 1] == '\\'))
            i++;
        out += s[i];
    }
    return out;
}

// Text from the program, for a sentence: escaped, and cut past `max`
// characters.
std::string Text(std::string_view text, size_t max) { return Printable(std::string(text), max); }

std::string Quoted(std::string_view line) { return "\"" + Text(Trim(line), 80) + "\""; }

}  // namespace

void TapReader::Feed(std::string_view bytes, long nowMs)
{
    nowMs_ = nowMs;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        std::string_view piece = bytes.substr(start, nl == std::string_view::npos ? nl : nl - start);
        if (!skipping_) {
            size_t room = kMaxLine - partial_.size();
            partial_.append(piece.substr(0, room));
            skipping_ = piece.size() > room;
        }
        if (nl == std::string_view::npos)
            return;
        Line(partial_);
        partial_.clear();
        skipping_ = false;
        start = nl + 1;
    }
}

void TapReader::End()
{
    if (ended_)
        return;
    if (!partial_.empty() || skipping_)
        Line(partial_);
    partial_.clear();
    ended_ = true;
    FinishPoint();
    if (bailedOut_)
        return;
    if (plan_ >= 0 && planFirst_ && reported_ < plan_)
        Break("it reported " + std::to_string(reported_) + " of the " + std::to_string(plan_) +
              " points its plan 1.." + std::to_string(plan_) + " announced");
    else if (plan_ < 0 && reported_ > 0)
        Break("it reported " + std::to_string(reported_) + " point" + (reported_ == 1 ? "" : "s") +
              " and no plan");
}

void TapReader::Line(std::string_view line)
{
    lineNumber_++;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!Trim(line).empty()) {
        last_.push_back(Text(Trim(line), kMaxLastLine));
        if (last_.size() > 3)
            last_.pop_front();
    }
    if (bailedOut_)
        return;
    if (StartsWith(line, "TAP version")) {
        Version(line);
    } else if (StartsWith(line, "ok") && (line.size() == 2 || line[2] == ' ' || line[2] == '\t')) {
        Point(line.substr(2), true);
    } else if (StartsWith(line, "not ok") && (line.size() == 6 || line[6] == ' ' || line[6] == '\t')) {
        Point(line.substr(6), false);
    } else if (!line.empty() && IsDigit(line[0]) && line.find("..") != std::string_view::npos &&
               line.find_first_not_of("0123456789") == line.find("..")) {
        Plan(line);
    } else if (StartsWith(line, "Bail out!")) {
        FinishPoint();
        bailedOut_ = true;
        bailReason_ = Text(Trim(line.substr(9)), kMaxName);
    } else if (StartsWith(line, "#")) {
        Diagnostic(line.substr(1));
    }
    // Anything else is an unknown line, which a TAP reader passes over.
}

void TapReader::Version(std::string_view line)
{
    std::string_view rest = Trim(line.substr(11));
    long version = TakeNumber(&rest);
    if (lineNumber_ != 1)
        Break("its version line " + Quoted(line) + " is line " + std::to_string(lineNumber_) + ", not the first");
    else if (version != 13 || !rest.empty())
        Break("it says " + Quoted(line) + ", and this tool reads TAP version 13");
}

void TapReader::Plan(std::string_view line)
{
    FinishPoint();
    diagnosing_ = false;
    std::string_view rest = line;
    long first = TakeNumber(&rest);
    rest.remove_prefix(2);  // ".."
    long last = TakeNumber(&rest);
    std::string_view comment = Trim(rest);
    if (first != 1 || last < 0 || (!comment.empty() && comment[0] != '#')) {
        Break("line " + std::to_string(lineNumber_) + ", " + Quoted(line) + ", is no plan (a plan is 1..N)");
        return;
    }
    std::string text = "1.." + std::to_string(last);
    if (plan_ >= 0) {
        Break("it gave a second plan, " + text + " on line " + std::to_string(lineNumber_) + ", after 1.." +
              std::to_string(plan_));
        return;
    }
    if (last > long(kMaxPoints)) {
        Break("its plan " + text + " has more points than this tool reads (" + std::to_string(kMaxPoints) + ")");
        return;
    }
    plan_ = int(last);
    planFirst_ = reported_ == 0;
    if (!comment.empty())
        planReason_ = Text(Trim(comment.substr(1)), kMaxName);
    if (!planFirst_ && reported_ != plan_)
        Break("its plan " + text + " at the end does not match the " + std::to_string(reported_) + " point" +
              (reported_ == 1 ? "" : "s") + " before it");
}

void TapReader::Point(std::string_view rest, bool ok)
{
    FinishPoint();
    rest = Trim(rest);
    long number = TakeNumber(&rest);
    if (number < 0)
        number = reported_ + 1;  // TAP numbers a point that has none
    rest = Trim(rest);
    if (StartsWith(rest, "-") && (rest.size() == 1 || rest[1] == ' ' || rest[1] == '\t'))
        rest = Trim(rest.substr(1));
    TapPoint p;
    p.number = int(number);
    p.ok = ok;
    p.atMs = nowMs_;
    // The directive follows the first '#' that is not escaped.
    for (size_t i = 0; i < rest.size(); i++) {
        if (rest[i] == '\\') {
            i++;
            continue;
        }
        if (rest[i] != '#')
            continue;
        std::string_view d = Trim(rest.substr(i + 1));
        bool skip = WordIs(d, "SKIP", true), todo = WordIs(d, "TODO", false);
        if (skip || todo) {
            p.directive = skip ? "SKIP" : "TODO";
            size_t word = d.find_first_of(" \t");
            p.reason = Text(word == std::string_view::npos ? "" : Trim(d.substr(word)), kMaxName);
            rest = rest.substr(0, i);
        }
        break;
    }
    p.name = Text(Trim(Unescaped(Trim(rest))), kMaxName);

    reported_++;
    std::string n = "point " + std::to_string(number), after = " comes after point " + std::to_string(lastNumber_);
    if (plan_ >= 0 && !planFirst_)
        Break(n + " comes after the plan at the end");
    else if (plan_ >= 0 && number > plan_)
        Break(n + " is beyond its plan 1.." + std::to_string(plan_));
    if (number < 1)
        Break(n + " is no point: TAP counts from 1");
    else if (number == lastNumber_)
        Break(n + " is repeated (line " + std::to_string(lineNumber_) + ")");
    else if (number < lastNumber_)
        Break(n + after + ", out of order");
    else if (number > lastNumber_ + 1)
        Break(n + (lastNumber_ ? after : std::string(" is the first")) + ": point " +
              std::to_string(lastNumber_ + 1) + " is missing");
    lastNumber_ = int(number);
    failures_ += p.Failed();
    if (!broken_.empty())
        return;  // what follows a break is not reported as a check
    if (points_.size() == kMaxPoints) {
        Break("it reported more than " + std::to_string(kMaxPoints) + " points, more than this tool reads");
        return;
    }
    points_.push_back(std::move(p));
    diagnosing_ = true;
}

void TapReader::Diagnostic(std::string_view text)
{
    if (!diagnosing_ || points_.empty())
        return;  // before the first point or after the plan: the program's own notes
    text = Trim(text);
    // Enough bytes for one character more than a sentence keeps, however
    // long each is, so that Printable says where it cut.
    constexpr size_t kRaw = 4 * (kMaxSentence + 1);
    if (text.empty() || raw_.size() >= kRaw)
        return;
    if (!raw_.empty())
        raw_ += ' ';
    raw_.append(text.substr(0, kRaw - std::min(raw_.size(), kRaw)));
}

// The diagnostics gathered go into the last point's sentence once another
// line ends them.
void TapReader::FinishPoint()
{
    if (diagnosing_ && !points_.empty() && !raw_.empty())
        points_.back().sentence = Text(raw_, kMaxSentence);
    raw_.clear();
}

void TapReader::Break(const std::string &why)
{
    if (broken_.empty())
        broken_ = why;
}

}  // namespace zantbug::check
