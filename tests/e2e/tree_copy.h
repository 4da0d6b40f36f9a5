// tree_copy.h - a copy of the source tree to run scripts in, and reading
// what they leave behind.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

std::string ReadAll(const std::filesystem::path &path);

// The last `n` lines of `text`, as tail -n prints them.
std::string LastLines(const std::string &text, int n);

// Make `to` hold the files of `from` and nothing else, leaving `to`/build
// alone and rewriting only the files that differ, so that a build kept
// there from an earlier run stays current and rebuilds only what changed.
// From the source tree its build folders and .git are left out, and the
// folder that holds `skip` (this build's output, where `to` is).
void Mirror(const std::filesystem::path &from, const std::filesystem::path &to, const std::filesystem::path &skip);

}  // namespace testsupport
