// headless_script.h - words for the headless display's session script
// (W32_HEADLESS_SCRIPT), so that a test's file names survive any checkout
// path: blanks, quotes, ';' and newlines.
#pragma once

#include <string>

namespace testsupport {

// `text` as one word of a headless script: in double quotes, with a
// backslash before each quote and backslash, the script's own rules.
inline std::string ScriptWord(const std::string &text)
{
    std::string w = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            w += '\\';
        w += c;
    }
    return w + "\"";
}

// The script command that writes a screenshot to `path`.
inline std::string PngCommand(const std::string &path)
{
    return "png " + ScriptWord(path);
}

}  // namespace testsupport
