// report.cpp - words, JSON, JUnit XML and the difference picture.
#include "check/report.h"

#include <cstdio>
#include <map>

#include "check/text.h"
#include "verdict/report.h"

namespace zantbug::check {
namespace {

const char *VerdictName(Verdict v)
{
    switch (v) {
    case Verdict::Pass: return "pass";
    case Verdict::Fault: return "fault";
    case Verdict::NotFound: return "not-found";
    case Verdict::CannotTell: return "cannot-tell";
    case Verdict::Error: return "error";
    case Verdict::Interrupted: return "interrupted";
    }
    return "error";
}

// Text in an XML attribute or element: well-formed UTF-8 with no character
// XML 1.0 forbids, and the characters of markup written as references.
std::string Xml(const std::string &text)
{
    std::string out;
    for (char c : WellFormed(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string JsonText(const std::string &text) { return verdict::JsonString(WellFormed(text)); }

// Each check's testcase name, told apart from the others: a resize by the
// size it asked for (the checks of one name come in the order of their
// options), and any name that still comes twice by its number.
std::vector<std::string> TestcaseNames(const Options &opt, const Outcome &o)
{
    std::vector<std::string> names;
    std::map<std::string, int> seen;
    size_t resizes = 0;
    for (const CheckResult &c : o.checks) {
        std::string name = c.name;
        if (name == "resize" && resizes < opt.resizes.size()) {
            auto [w, h] = opt.resizes[resizes++];
            name += " " + std::to_string(w) + "x" + std::to_string(h);
        }
        int n = ++seen[name];
        names.push_back(n == 1 ? name : name + " (" + std::to_string(n) + ")");
    }
    return names;
}

// Milliseconds as seconds with three decimals: 1234 gives "1.234" and 5 gives "0.005".
std::string Seconds3(long ms)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", double(ms) / 1000);
    return s;
}

}  // namespace

std::string Words(const Outcome &o)
{
    // With no window there was nothing to check: the sentence says why.
    if (o.verdict == Verdict::NotFound)
        return o.sentence + "\n";
    std::string out;
    for (const CheckResult &c : o.checks)
        out += c.name + (c.skipped ? " skipped: " : c.ok ? " ok: " : " FAULT: ") + c.sentence + "\n";
    return out + o.sentence + "\n";
}

std::string Json(const Options &opt, const Outcome &o)
{
    std::string out = "{\"verdict\": \"" + std::string(VerdictName(o.verdict)) + "\", \"command\": [";
    for (size_t i = 0; i < opt.command.size(); i++)
        out += (i ? ", " : "") + JsonText(opt.command[i]);
    out += "], \"display\": " + (o.display.empty() ? std::string("null") : JsonText(o.display));
    out += ", \"window_manager\": " + std::string(o.windowManager ? "true" : "false");
    if (o.windowFound)
        out += ", \"window\": {\"caption\": " + JsonText(o.caption) + ", \"client_size\": [" +
               std::to_string(o.clientWidth) + ", " + std::to_string(o.clientHeight) + "]}";
    else
        out += ", \"window\": null";
    out += ", \"checks\": [";
    for (size_t i = 0; i < o.checks.size(); i++) {
        const CheckResult &c = o.checks[i];
        out += std::string(i ? ", " : "") + "{\"name\": " + JsonText(c.name) + ", \"ok\": " +
               (c.ok ? "true" : "false") + ", \"skipped\": " + (c.skipped ? "true" : "false") +
               ", \"ms\": " + std::to_string(c.ms) + ", \"sentence\": " +
               JsonText(c.sentence) + "}";
    }
    out += "]";
    if (o.cards)
        out += ", \"left\": " + verdict::CardJson(o.cards->cards.left) + ", \"right\": " + verdict::CardJson(o.cards->cards.right);
    else
        out += ", \"left\": null, \"right\": null";
    out += ", \"exit_status\": " + (o.exitStatus ? std::to_string(*o.exitStatus) : std::string("null"));
    return out + ", \"sentence\": " + JsonText(o.sentence) + "}";
}

std::string JUnit(const Options &opt, const Outcome &o)
{
    long total = 0;
    int failures = 0, skipped = 0;
    for (const CheckResult &c : o.checks) {
        total += c.ms;
        failures += !c.ok && !c.skipped;
        skipped += c.skipped;
    }
    std::string command;
    for (const std::string &a : opt.command)
        command += (command.empty() ? "" : " ") + a;
    // A run that cannot be judged is an error of a testcase of its own,
    // after the checks it got through: "window" when the tool cannot run,
    // "run" when nothing can be said (a TAP program did not run to its
    // plan, the window cannot be seen whole, the server stopped answering),
    // "interrupted" when a signal ended the run before its checks were done.
    bool interrupted = o.verdict == Verdict::Interrupted;
    bool error = o.verdict == Verdict::Error || o.verdict == Verdict::CannotTell || interrupted;
    const char *errorName = interrupted                                        ? "interrupted"
                            : opt.api || o.verdict == Verdict::CannotTell ? "run"
                                                                          : "window";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    out += "  <testsuite name=\"zantbug\" tests=\"" + std::to_string(o.checks.size() + error) + "\" failures=\"" +
           std::to_string(failures) + "\" errors=\"" + (error ? "1" : "0") +
           (skipped ? "\" skipped=\"" + std::to_string(skipped) : "") + "\" time=\"" + Seconds3(total) + "\">\n";
    out += "    <properties>\n      <property name=\"command\" value=\"" + Xml(command) + "\"/>\n";
    out += "      <property name=\"display\" value=\"" + Xml(o.display) + "\"/>\n";
    out += "      <property name=\"window_manager\" value=\"" + std::string(o.windowManager ? "true" : "false") +
           "\"/>\n    </properties>\n";
    std::vector<std::string> names = TestcaseNames(opt, o);
    for (size_t i = 0; i < o.checks.size(); i++) {
        const CheckResult &c = o.checks[i];
        out += "    <testcase classname=\"zantbug\" name=\"" + Xml(names[i]) + "\" time=\"" + Seconds3(c.ms) + "\"";
        if (c.skipped)
            out += ">\n      <skipped message=\"" + Xml(c.sentence) + "\"/>\n    </testcase>\n";
        else if (c.ok)
            out += "/>\n";
        else
            out += ">\n      <failure message=\"" + Xml(c.sentence) + "\" type=\"fault\">" + Xml(c.sentence) +
                   "</failure>\n    </testcase>\n";
    }
    if (error)
        out += "    <testcase classname=\"zantbug\" name=\"" + std::string(errorName) +
               "\" time=\"0.000\">\n      <error message=\"" + Xml(o.sentence) + "\">" + Xml(o.sentence) +
               "</error>\n    </testcase>\n";
    out += "    <system-out>" + Xml(o.sentence) + "</system-out>\n";
    return out + "  </testsuite>\n</testsuites>\n";
}

RgbImage DiffPicture(const RgbImage &captured, const Judged &j)
{
    RgbImage expected = ExpectedClient(captured.width, captured.height, j.background);
    return verdict::ThreePanels(captured.width, captured.height, [&](int x, int y) {
        verdict::PanelPixel p;
        p.got = captured.Pixel(x, y);
        p.want = expected.Pixel(x, y);
        p.mark = p.got == p.want ? verdict::PanelPixel::Same : verdict::PanelPixel::Differs;
        return p;
    });
}

}  // namespace zantbug::check
