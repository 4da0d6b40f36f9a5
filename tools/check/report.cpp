// report.cpp - words, JSON, JUnit XML and the difference picture.
#include "check/report.h"

#include <cstdio>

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
    }
    return "error";
}

std::string Xml(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 has no place for other control characters.
            if (uint8_t(c) < 0x20 && c != '\t' && c != '\n')
                out += ' ';
            else
                out += c;
        }
    }
    return out;
}

std::string Seconds3(long ms)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", double(ms) / 1000);
    return s;
}

}  // namespace

std::string Words(const Outcome &o)
{
    std::string out;
    for (const CheckResult &c : o.checks)
        out += c.name + (c.ok ? " ok: " : " FAULT: ") + c.sentence + "\n";
    return out + o.sentence + "\n";
}

std::string Json(const Options &opt, const Outcome &o)
{
    std::string out = "{\"verdict\": \"" + std::string(VerdictName(o.verdict)) + "\", \"command\": [";
    for (size_t i = 0; i < opt.command.size(); i++)
        out += (i ? ", " : "") + verdict::JsonString(opt.command[i]);
    out += "], \"display\": " + (o.display.empty() ? std::string("null") : verdict::JsonString(o.display));
    out += ", \"window_manager\": " + std::string(o.windowManager ? "true" : "false");
    if (o.windowFound)
        out += ", \"window\": {\"caption\": " + verdict::JsonString(o.caption) + ", \"client_size\": [" +
               std::to_string(o.clientWidth) + ", " + std::to_string(o.clientHeight) + "]}";
    else
        out += ", \"window\": null";
    out += ", \"checks\": [";
    for (size_t i = 0; i < o.checks.size(); i++) {
        const CheckResult &c = o.checks[i];
        out += std::string(i ? ", " : "") + "{\"name\": " + verdict::JsonString(c.name) + ", \"ok\": " +
               (c.ok ? "true" : "false") + ", \"ms\": " + std::to_string(c.ms) + ", \"sentence\": " +
               verdict::JsonString(c.sentence) + "}";
    }
    out += "]";
    if (o.cards)
        out += ", \"left\": " + verdict::CardJson(o.cards->cards.left) + ", \"right\": " + verdict::CardJson(o.cards->cards.right);
    else
        out += ", \"left\": null, \"right\": null";
    out += ", \"exit_status\": " + (o.exitStatus ? std::to_string(*o.exitStatus) : std::string("null"));
    return out + ", \"sentence\": " + verdict::JsonString(o.sentence) + "}";
}

std::string JUnit(const Options &opt, const Outcome &o)
{
    long total = 0;
    int failures = 0;
    for (const CheckResult &c : o.checks) {
        total += c.ms;
        failures += !c.ok;
    }
    std::string command;
    for (const std::string &a : opt.command)
        command += (command.empty() ? "" : " ") + a;
    bool error = o.verdict == Verdict::Error;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    out += "  <testsuite name=\"zantbug\" tests=\"" + std::to_string(error ? 1 : o.checks.size()) + "\" failures=\"" +
           std::to_string(failures) + "\" errors=\"" + (error ? "1" : "0") + "\" time=\"" + Seconds3(total) + "\">\n";
    out += "    <properties>\n      <property name=\"command\" value=\"" + Xml(command) + "\"/>\n";
    out += "      <property name=\"display\" value=\"" + Xml(o.display) + "\"/>\n";
    out += "      <property name=\"window_manager\" value=\"" + std::string(o.windowManager ? "true" : "false") +
           "\"/>\n    </properties>\n";
    if (error)
        out += "    <testcase classname=\"zantbug\" name=\"window\" time=\"0.000\">\n      <error message=\"" +
               Xml(o.sentence) + "\">" + Xml(o.sentence) + "</error>\n    </testcase>\n";
    for (const CheckResult &c : o.checks) {
        out += "    <testcase classname=\"zantbug\" name=\"" + Xml(c.name) + "\" time=\"" + Seconds3(c.ms) + "\"";
        if (c.ok)
            out += "/>\n";
        else
            out += ">\n      <failure message=\"" + Xml(c.sentence) + "\" type=\"fault\">" + Xml(c.sentence) +
                   "</failure>\n    </testcase>\n";
    }
    out += "    <system-out>" + Xml(o.sentence) + "</system-out>\n";
    return out + "  </testsuite>\n</testsuites>\n";
}

RgbImage DiffPicture(const RgbImage &captured, const Judged &j)
{
    constexpr int gap = 8;
    int w = captured.width, h = captured.height;
    RgbImage expected = ExpectedClient(w, h, j.background);
    RgbImage out(3 * w + 2 * gap, h);
    for (size_t i = 0; i < out.rgb.size(); i++)
        out.rgb[i] = 0x80;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t got = captured.Pixel(x, y), want = expected.Pixel(x, y);
            out.SetPixel(x, y, got);
            out.SetPixel(w + gap + x, y, want);
            out.SetPixel(2 * (w + gap) + x, y, got == want ? (got >> 2) & 0x3F3F3F : 0xFF00FF);
        }
    return out;
}

}  // namespace zantbug::check
