// command_line.cpp - what zantbug-check and zantbug-verdict share of their
// command lines.
#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace zantbug::cli {

// Helps command-line tools word option errors, test an output path before work starts, map exit
// statuses for bisecting and show one progress line on a terminal. An abbreviated long option is
// matched by prefix against the getopt table, and the sentence builder wraps the resulting list.
// The progress line is redrawn in place by Show and erased by Done, which the destructor also
// calls.
std::string AmbiguousCandidates(const option *longopts, const char *word)
{
    std::string given = word;
    if (given.rfind("--", 0) != 0)
        return "";
    // Cuts off a value: "--out=x" has its '=' at 5, so 3 characters from 2 give "out".
    given = given.substr(2, given.find('=') == std::string::npos ? std::string::npos : given.find('=') - 2);
    std::vector<std::string> fits;
    for (const option *o = longopts; o->name; o++) {
        // An exact name is not ambiguous, even where it begins a longer one.
        if (given == o->name)
            return "";
        if (std::string(o->name).rfind(given, 0) == 0)
            fits.push_back(std::string("'--") + o->name + "'");
    }
    if (fits.size() < 2)
        return "";
    std::string list;
    for (size_t i = 0; i < fits.size(); i++)
        list += (i == 0 ? "" : i + 1 == fits.size() ? " or " : ", ") + fits[i];
    return list;
}

std::string AmbiguousSentence(const option *longopts, const char *word)
{
    std::string fits = AmbiguousCandidates(longopts, word);
    return fits.empty() ? "" : "the option '" + std::string(word) + "' is ambiguous: it may be " + fits + ".";
}

bool CanWrite(const std::string &path, std::string *why)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *why = "it is a folder";
        return false;
    }
    size_t slash = path.find_last_of('/');
    // "a.png" gives ".", "/a.png" gives "/" and "d/a.png" gives "d".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (stat(folder.c_str(), &st) != 0) {
        *why = "the folder " + folder + " " +
               (errno == ENOENT ? std::string("does not exist") : "cannot be reached (" + std::string(std::strerror(errno)) + ")");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = folder + " is not a folder";
        return false;
    }
    // Creating an entry in a folder takes search permission as well as write permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *why = "the folder " + folder + " cannot be written to (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// `git bisect run` takes 125 as "skip this commit", so a status such as 2 is not counted as bad.
int BisectStatus(int status)
{
    return status == 0 || status == 1 ? status : 125;
}

namespace {

long NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

Progress::Progress(bool wanted) : on_(wanted && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress()
{
    Done();
}

void Progress::Show(const std::string &line, bool last)
{
    if (!on_)
        return;
    long now = NowMs();
    // A line within 100 ms of the last one drawn is dropped, not queued; `last` gets the final
    // text through.
    if (shown_ && !last && now - lastMs_ < 100)
        return;
    lastMs_ = now;
    shown_ = true;
    // Back to the start of the line, the new text, the rest of the old cleared.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

void Progress::Done()
{
    // Makes a repeated call harmless, and prints nothing where no line was drawn.
    if (!shown_)
        return;
    shown_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace zantbug::cli
