// kernel32_state.h - what kernel32 remembers, in one place, shared by its
// source files (process.cpp defines it).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/resource_id.h"

namespace w32::k32 {

struct Kernel32State {
    // process.cpp
    std::string commandLine;
    std::string programName;  // argv[0] without its folder
    char exeModuleRecord = 0;  // its address is the executable's own module handle
    HMODULE exeModule = reinterpret_cast<HMODULE>(&exeModuleRecord);  // or run-exe's image
    void (*exitReports[4])() = {};  // registered at start-up
    int exitReportCount = 0;
    bool failed = false;    // RecordFailure was called
    int launcherShow = -2;  // what W32_SHOW asks for once read, -1 for nothing
    // resources.cpp
    std::vector<w32::ResourceEntry> resources;  // the executable's, read on first use
    bool resourcesLoaded = false;
};
extern Kernel32State g_kernel32;

}  // namespace w32::k32
