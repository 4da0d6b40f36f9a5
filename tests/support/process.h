// process.h - run a program with extra environment and collect what it
// says and how it ends, with a deadline so that a hang fails the test.
#pragma once

#include <errno.h>

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int exitCode = -1;      // -1 if it was killed or did not end in time
    bool timedOut = false;
    std::string out;        // stdout
    std::string err;        // stderr
};

// In a child about to exec: set each "NAME=VALUE", unset each bare "NAME".
void ApplyEnvironment(const std::vector<std::string> &env);

RunResult RunProgram(const std::string &path, const std::vector<std::string> &args,
                     const std::vector<std::string> &env, int timeoutMs = 10000);

// The text of the gzip file at `path`, as gzip -dc unpacks it; a test
// failure when it cannot.
std::string Gunzipped(const std::string &path);

// How a program started as `path` is named at the start of its command line
// (GetCommandLineA): as it is, or in quotes when it holds a blank or a tab,
// as Windows' launchers write it and a C runtime reads it.
inline std::string ProgramOnCommandLine(const std::string &path)
{
    return path.find_first_of(" \t") == std::string::npos ? path : "\"" + path + "\"";
}

// `text` as one word of a POSIX shell's command (sh -c): in single quotes,
// each single quote inside it written as '\''.
inline std::string ShellWord(const std::string &text)
{
    std::string w = "'";
    for (char c : text)
        w += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return w + "'";
}

// A shell's words that start `command` in the background and write its pid
// to `path`: the pid as /proc names it, which is the one seen from here
// even when the shell runs in a PID namespace of its own (zantbug-check
// runs its COMMAND in one), where $! would give the pid inside it. The
// subshell reads its own pid from /proc, then becomes `command`.
inline std::string InBackgroundWritingPid(const std::string &command, const std::string &path)
{
    return "( read -r pid rest < /proc/self/stat; echo $pid > " + ShellWord(path) + "; exec " + command + " ) &";
}

// What the layer begins a program's sentences with: the name the program
// was started by, as Unix tools do ("ZantBug: ", "run-exe: " for a Windows
// program it runs).
inline std::string SpeakerOf(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1) + ": ";
}

// The same for the layer inside this test program.
inline std::string OwnSpeaker()
{
    return std::string(program_invocation_short_name) + ": ";
}

}  // namespace testsupport
