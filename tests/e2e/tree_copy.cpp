// tree_copy.cpp - a copy of the source tree to run scripts in.
#include "tree_copy.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

// Brings a second directory tree in line with a first by comparing file bytes, and returns text
// whole or by its tail. Mirror works in two passes: it copies what is new or different, then
// deletes from the target what the source lacks. ReadAll does the comparing.
std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string LastLines(const std::string &text, int n)
{
    size_t at = text.size();
    // A final newline ends the last line and starts no other: "a\nb\n" with n = 1 gives "b\n".
    if (at > 0 && text[at - 1] == '\n')
        at--;
    for (int lines = 0; at > 0; at--)
        if (text[at - 1] == '\n' && ++lines == n)
            break;
    return text.substr(at);
}

void Mirror(const fs::path &from, const fs::path &to, const fs::path &skip)
{
    const fs::path inside = fs::relative(skip, from);
    // A `skip` outside `from` gives an empty path, which matches no top folder.
    const fs::path skipTop = inside.empty() || *inside.begin() == ".." ? fs::path() : *inside.begin();
    auto left_out = [&](const fs::path &rel) {
        const fs::path top = *rel.begin();
        return top == "build" || top == ".git" || top == skipTop;
    };
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), from);
        if (left_out(rel)) {
            it.disable_recursion_pending();
            continue;
        }
        const fs::path dest = to / rel;
        if (it->is_directory()) {
            fs::create_directories(dest);
        } else if (!fs::exists(dest) || ReadAll(it->path()) != ReadAll(dest)) {
            // Without an overwrite option the copy fails on an existing file.
            fs::remove(dest);
            fs::copy(it->path(), dest, fs::copy_options::copy_symlinks);
        }
    }
    // Gathered first and removed afterwards, because deleting entries during the walk could upset
    // the iterator.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(to); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), to);
        if (*rel.begin() == "build") {
            it.disable_recursion_pending();
            continue;
        }
        if (!fs::exists(fs::symlink_status(from / rel)))
            stale.push_back(it->path());
    }
    for (const fs::path &p : stale)
        fs::remove_all(p);
}

}  // namespace testsupport
