// std_descriptors.h - descriptors 0, 1 and 2 kept for what they are.
//
// A process may start with its standard input, output or error closed.
// The next file the layer opened would then take that descriptor, and what
// the program writes to its standard output would land in it: the trace
// file, the X connection, a screenshot. So before the layer opens a file
// of its own it calls HoldStandardDescriptors, which puts /dev/null on each
// of the three that is closed and remembers that it was; GetStdHandle gives
// no handle for those, as Windows gives none to a process started without.
// Nothing is done before the layer opens something: a program that opens
// nothing pays nothing.
#pragma once

namespace w32 {

void HoldStandardDescriptors();

// Whether descriptor `fd` (0, 1 or 2) was closed when the layer first
// opened a file, and so holds /dev/null for it.
bool StandardDescriptorHeld(int fd);

}  // namespace w32
