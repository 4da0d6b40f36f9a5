// say.h - the one way the layer tells its user something: one sentence on
// stderr, prefixed with the program's name as Unix tools do ("ZantBug: ",
// "run-exe: " for a Windows program it runs) and ended with a newline. Callers write the sentence with its full stop; text from
// outside (the environment, a file, an image) goes in through Quoted().
#pragma once

namespace w32 {

[[gnu::format(printf, 1, 2)]] void Say(const char *format, ...);

// The same, with another speaker than the program's name.
[[gnu::format(printf, 2, 3)]] void SayAs(const char *speaker, const char *format, ...);

}  // namespace w32
