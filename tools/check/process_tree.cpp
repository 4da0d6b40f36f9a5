// process_tree.cpp - what /proc says of the processes the tool started:
// who is whose child, how much memory each holds, the pid a process knows
// itself by in its own PID namespace, and a zombie's status.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "check/processes.h"

namespace zantbug::check {
namespace {

// The fields of /proc/PID/stat after "pid (comm)": comm may hold blanks
// and brackets, so they start after the last ')'. Empty once it is gone.
std::vector<std::string> StatFields(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    std::vector<std::string> fields;
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(close + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The value of a line "NAME:\tVALUE" of /proc/PID/status, or "".
std::string StatusLine(pid_t pid, const std::string &name)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 1);
    return "";
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            char *end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end)
                continue;
            std::vector<std::string> f = StatFields(pid_t(pid));
            if (f.size() > 1)
                children.emplace(pid_t(std::atol(f[1].c_str())), pid_t(pid));
        }
        closedir(d);
    }
    std::vector<pid_t> tree = {root};
    for (size_t i = 0; i < tree.size(); i++) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

long ProcessRssKiB(pid_t pid) { return std::atol(StatusLine(pid, "VmRSS").c_str()); }

pid_t PidInItsNamespace(pid_t pid)
{
    // NSpid: the pid in each namespace from the tool's down; a kernel
    // older than 4.1 has no such line, and no namespace then.
    std::istringstream ids(StatusLine(pid, "NSpid"));
    long last = pid;
    for (long id; ids >> id;)
        last = id;
    return pid_t(last);
}

bool IsZombie(pid_t pid)
{
    std::vector<std::string> f = StatFields(pid);
    return f.empty() || f[0] == "Z" || f[0] == "X";
}

bool ZombieStatus(pid_t pid, int *status)
{
    // exit_code, the 52nd field of stat, is the wait status (Linux 3.5).
    std::vector<std::string> f = StatFields(pid);
    if (f.size() < 50 || f[0] != "Z")
        return false;
    *status = std::atoi(f.back().c_str());
    return true;
}

}  // namespace zantbug::check
