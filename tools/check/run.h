// run.h - one run of zantbug-check from the inside: the state the checks
// share (the display, the command, the window and what its first paint
// showed) and the steps of Run::Go. check.cpp holds the window's checks,
// repaints.cpp the checks that judge its pictures, picture.cpp the waiting
// for a picture and what is said of one.
#pragma once

#include <cstdint>
#include <string>

#include "check/check.h"
#include "check/processes.h"
#include "check/xsession.h"

namespace zantbug::check {

constexpr char kCaption[] = "ZANT Bug";

std::string Quote(const std::string &s);
std::string Seconds(long ms);
std::string Capitalised(std::string s);
std::string Size(int w, int h);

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
    void NotFound(Wake w, long since);
    bool Pick();
    void CheckWindow(size_t at);
    void CheckMinimised();
    void CheckFirstPaint();
    void CheckResize(int w, int h);
    void CheckExpose(int n);
    void CheckClose();

    // Wait until the client area (at its size now) shows the expected
    // picture, or a finished wrong one, or until the deadline.
    struct Shown {
        bool captured = false;
        std::string why;  // why it could not be captured
        RgbImage img;
        Judged judged;
    };
    Shown WaitForPicture(long deadline);
    std::string PictureSentence(const Shown &s, const std::string &when);
    void Failed(const Shown &s);
    void Add(const char *name, bool ok, long since, const std::string &sentence);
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
};

}  // namespace zantbug::check
