#pragma once
// Which CUDA driver the GPU programs run on, chosen once at start-up: the
// vendor's library when it loads, has every entry point we call and finds a
// device; the host stand-in otherwise. The same build serves both.
#include <string>
#include <vector>

#include "cudadriver.h"

namespace cudadriver {

// The library looked for when neither the caller nor ORVANE_CUDA_LIBRARY
// names another.
constexpr const char* kDriverLibrary = "libcuda.so.1";

struct choice {
  enum kind : unsigned char {
    Standin,  // the stand-in runs: `reason` says why
    Library,  // the library's entry points are in use on `devicename`
    Refused,  // the library lacks an entry point: `reason` names it; nothing may run
  };
  kind which = Standin;
  std::string library;     // the library that was looked for
  std::string devicename;  // Library: the name of device 0
  std::string reason;
};

// Chooses the driver and makes its table the active one (the stand-in's
// after a refusal too). ORVANE_STANDIN=1 forces the stand-in. The library is
// `library` when given, else the one ORVANE_CUDA_LIBRARY names, else
// kDriverLibrary.
choice ChooseDriver(const char* library = nullptr);

// The console lines that follow "} using CUDA": the device, or why the
// stand-in runs, or why the program cannot start; short enough for the
// console's width.
std::vector<std::string> DriverLines(const choice& chosen);

// The same as one line without the console's "} " marks.
std::string DriverText(const choice& chosen);

// Back to the stand-in's table (tests that chose another).
void UseStandin();

}  // namespace cudadriver
