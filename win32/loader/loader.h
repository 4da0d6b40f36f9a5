// loader.h - run a 32-bit Windows program in this process, over the layer.
#pragma once

namespace w32::loader {

// The exit status of a refusal: the file is there but cannot be run.
constexpr int kRefused = 126;

// Load the PE image at argv[0] and run it with the command line argv[0..argc)
// (the program, then its arguments). Does not return once the program runs:
// its ExitProcess, or its return from the entry point (which is said, as
// Windows would end only its thread), ends the process.
// Returns kRefused, having said why in one sentence on stderr, for a file it
// cannot run faithfully; nothing of the image has run then.
int RunExe(int argc, char **argv);

}  // namespace w32::loader
