#pragma once
// How a program of this system ends when memory runs out where no code can
// answer it. A run that runs out of memory ends that run and the program
// goes on (its driver answers); what no code answers would otherwise end
// the program by std::terminate, with an abort and a core dump that name
// nothing.

// The exit status of every program of this system ended for lack of memory.
constexpr int kOutOfMemoryStatus = 32;

// Makes every allocation failure that no code catches (one that leaves a
// thread's function, a noexcept function or main, in any thread, in the
// libraries too) end the program with kOutOfMemoryStatus, named on standard
// error and in the error log given to NameOutOfMemoryIn: `cutfiles` (when
// given; async-signal-safe, it may not allocate) first cuts every file of
// the run going back to its last whole record, as at an end forced by a
// signal. Any other exception that nothing catches keeps the default end
// (its name, then an abort): that is a fault of the program. Call it first
// in main.
void EndUncaughtOutOfMemoryByStatus(void (*cutfiles)() = nullptr);

// The descriptor of the error log that such an end also names it in; -1
// for none (the log is closed).
void NameOutOfMemoryIn(int descriptor);
