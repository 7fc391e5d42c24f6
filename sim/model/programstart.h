#pragma once
// What the program entry prints and runs at start-up, kept apart from the
// entry so it can be checked without a window.
#include <vector>

#include "kstring.h"
#include "vectorcolours.h"

class kconsole;
class kitem;
class simmodel;

// The banner lines, each already starting with "} ". The GPU programs say
// after "} using CUDA" which driver they run on (`driverlines`).
std::vector<kstring> BannerLines(int dims, bool gpu, const std::vector<kstring>& driverlines = {});

// The start-up file: the first entry of the argument vector (the program
// path included) that contains ".txt" or ".ksf". When one is found, `line`
// becomes the console line that runs it as a script, with the name quoted
// so that blanks or console words inside it cannot change what runs, and the
// result is true. A name that holds both quote characters cannot be quoted:
// `problem` then says so and `line` stays empty.
bool StartupScriptLine(int argc, const char* const* argv, kstring& line, kstring& problem);

// The program's exit status from the failures of its session's runs
// (bits of sessionfailure): 0 when none, else 2 when a description did not
// compile or a start was refused, plus 4 when a run could not write all
// its files, plus 8 when a run ended early (no memory for its fields, its
// workers or device failed).
// 1 is left to a program that could not start.
int SessionExitStatus(uint8_t failures);

// Added to the session's status when the program ended because its display
// was lost (the X server ended, the connection broke): the run going then
// was stopped as by "stop", its files closed whole.
constexpr int kDisplayLostStatus = 16;

// Places the program's model under `root` beside the console, as the
// program sets it up: its vector colours, the console panel shown at its
// full width, replies and status texts printed on the console. The
// console's start-up line "co 1/2" then makes it the current object.
void PlaceProgramModel(kitem& root, simmodel& model, kconsole& console, vectorcolours colours);
