// run.h - one run of zantbug-check from the inside: the state the checks
// share (the display, the command, the window and what its first paint
// showed) and the steps of Run::Go. check.cpp holds the window's checks,
// repaints.cpp the checks that judge its pictures, picture.cpp the waiting
// for a picture and what is said of one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/outcome.h"
#include "check/processes.h"
#include "check/xsession.h"

namespace zantbug::check {

constexpr char kCaption[] = "ZANT Bug";
// How long an exact picture must stand still to count: longer than a
// platform takes to spoil a picture it drew right (a timer, a second paint).
constexpr long kSettleMs = 300;
// How much of a caption, a line the program wrote or a path a sentence
// quotes, in characters.
constexpr size_t kQuotedChars = 200;

std::string Quote(const std::string &s);
std::string Seconds(long ms);
std::string Capitalised(std::string s);
std::string Size(int w, int h);
// "The command \"NAME\" cannot be started (WHY)."
std::string CannotStart(const Options &opt, const std::string &why);

class Run {
public:
    Run(const Options &opt, Outcome *out) : opt_(opt), out_(*out) {}
    void Go();

private:
    long Deadline() const { return NowMs() + opt_.timeoutMs; }
    // The program has ended or its window has gone while checks remain:
    // that is said in the current check, and the rest are not run.
    bool stopped_ = false;
    std::string EndedEarly();

    // The steps of Go.
    bool Start();
    bool FindAndPaint();
    void Conclude();

    Wake FindWindow();
    void FollowOwner();
    void NotFound(Wake w, long since);
    bool Pick();
    bool Ours(const Candidate &c);
    void SeeCommandProcesses();
    std::map<pid_t, long> seen_;  // the command's processes seen: pid -> pid in its namespace
    void CheckWindow(size_t at);
    void CheckMinimised();
    void CheckFirstPaint();
    void CheckResize(int w, int h);
    void CheckExpose(int n);
    void CheckClose();
    bool Uncover(const Rect &r, bool whole, bool *byServer);
    bool UncoverParts(long start, int *byServer, int *parts);
    std::string HowExposed(bool byServer) const;
    bool ExposeWhole(int i, int n, long start, int *byServer);
    static std::string ExposedHow(int rounds, int byServer);

    // Wait until the client area (at its size now) shows the expected
    // picture, or a finished wrong one, or until the deadline.
    struct Shown {
        bool captured = false;
        std::string why;  // why it could not be captured
        std::string hidden;  // why it cannot be seen whole, when that is why
        RgbImage img;
        Judged judged;
        // The picture was exact, then changed on its own this long after.
        long changedAfterMs = -1;
    };
    // With `settle`, an exact picture is watched until it has stood still
    // for kSettleMs.
    Shown WaitForPicture(long deadline, bool settle);
    // One capture of the client area, cut out of the window where the
    // platform draws a frame of its own around it.
    bool Look(Shown *s);
    // A picture that cannot be captured: a fault, or "cannot tell" when
    // another window stays over it or it is partly off the screen.
    void NotCaptured(const char *name, long since, const Shown &s, const std::string &when);
    std::string PictureSentence(const Shown &s, const std::string &when);
    void Failed(const Shown &s);
    // One check's result; `skipped` marks one neither passed nor failed.
    void Add(const char *name, bool ok, long since, const std::string &sentence, bool skipped = false);
    // A check that cannot be made here (the window manager would not do
    // what it asks): ok, and marked skipped.
    void Skip(const char *name, long since, const std::string &sentence);
    // What the window manager refused (manager.cpp): the iconic start it
    // did not honour, and a resize it never made.
    void ManagerShowedIconic(long since);
    Wake WaitForResize(long deadline, const std::function<bool()> &resized);
    bool ResizeRefused(const char *name, long since, int w, int h, int topW, int topH, int cw, int ch);
    // What is said of a connection to the server that broke.
    bool lostSaid_ = false;
    std::string LostSentence() const;
    // The first paint's cards by zantbug-verdict's code, for the report.
    void JudgeFirstPaint();

    const Options &opt_;
    Outcome &out_;
    Child xvfb_, cmd_;
    XSession x_;
    Candidate win_;
    bool haveBackground_ = false;
    long windowMs_ = 0;  // how long the window took to appear
    int foundWidth_ = 0, foundHeight_ = 0;  // its client area then
    uint32_t background_ = 0xFFFFFF;
    RgbImage firstPaint_;  // the first paint's capture, while its cards wait to be judged
    // The client area inside win_.area: at 0,0 and all of it, or inside a
    // frame the platform draws in the same window (its edges' distances
    // from the window's, found at the first paint by the cards).
    bool framed_ = false;
    int frameLeft_ = 0, frameTop_ = 0, frameRight_ = 0, frameBottom_ = 0;
    bool lastExact_ = false;  // the last picture waited for was exact
    bool changed_ = false;  // a picture changed on its own (the sentence says when)
    std::string cannotTell_;  // why the pictures cannot be judged, when they cannot
};

}  // namespace zantbug::check
