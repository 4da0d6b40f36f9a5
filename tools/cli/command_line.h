// command_line.h - what zantbug-check and zantbug-verdict share of their
// command lines: an abbreviation that fits several options, output files
// checked before the work, git bisect run's statuses, and progress on a
// terminal.
#pragma once

#include <getopt.h>

#include <string>

namespace zantbug::cli {

// The options `word` ("--j", "--j=x") is the beginning of, when it is the
// beginning of several and the whole of none, as a sentence's end:
// "'--json' or '--junit'". Empty otherwise.
std::string AmbiguousCandidates(const option *longopts, const char *word);

// The usage error for such a word: "the option '--j' is ambiguous: it may
// be '--json' or '--junit'."; empty when it is not ambiguous.
std::string AmbiguousSentence(const option *longopts, const char *word);

// Whether a file can be written at `path`, known before the work that makes
// it: its folder exists, is a folder and may be written to, and `path` is
// not a folder. `why` completes "... cannot be written to PATH: ".
bool CanWrite(const std::string &path, std::string *why);

// git bisect run's reading of a status: 0 good, 1 bad, 125 this commit
// cannot be told (no window, no cards, or the tool could not run).
int BisectStatus(int status);

// One line of progress on stderr, rewritten in place, when `wanted` and
// stderr is a terminal; nothing otherwise. The line is cleared when the
// work is done (Done, or the destructor).
class Progress {
public:
    explicit Progress(bool wanted);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // `line` replaces what is shown, at most ten times a second (`last`
    // shows it at once).
    void Show(const std::string &line, bool last = false);
    void Done();

private:
    bool on_ = false;
    bool shown_ = false;
    long lastMs_ = 0;
};

}  // namespace zantbug::cli
