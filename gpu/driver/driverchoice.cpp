// The driver choice: the vendor's library through dlopen, every entry point
// taken from it with dlsym into one table.
#include "driverchoice.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "standincontrol.h"

namespace cudadriver {

constinit const cudaentrypoints* active = &standin::entrypoints;

namespace {

// The library's entry point under `symbol`, or null.
void* Symbol(void* library, const char* symbol) {
  void* found = dlsym(library, symbol);
  // Any context shares GL buffers through the graphics calls: a library that
  // has dropped the GL-specific creation still serves with the plain one.
  if (!found && std::strcmp(symbol, "cuGLCtxCreate_v2") == 0) found = dlsym(library, "cuCtxCreate_v2");
  return found;
}

// Fills `table` from the library; false with the first missing symbol.
bool TakeEntryPoints(void* library, cudaentrypoints& table, std::string& missing) {
#define TAKE_ENTRY(name, symbol, parameters, arguments)                        \
  table.name = reinterpret_cast<decltype(table.name)>(Symbol(library, #symbol)); \
  if (!table.name && missing.empty()) missing = #symbol;
  ORVANE_CUDA_ENTRY_POINTS(TAKE_ENTRY)
#undef TAKE_ENTRY
  return missing.empty();
}

choice Standin(choice chosen, std::string reason) {
  chosen.which = choice::Standin;
  chosen.reason = std::move(reason);
  active = &standin::entrypoints;
  return chosen;
}

}  // namespace

void UseStandin() { active = &standin::entrypoints; }

choice ChooseDriver(const char* library) {
  choice chosen;
  const char* named = std::getenv("ORVANE_CUDA_LIBRARY");
  chosen.library = library ? library : (named && *named ? named : kDriverLibrary);
  const char* forced = std::getenv("ORVANE_STANDIN");
  if (forced && std::strcmp(forced, "1") == 0) return Standin(chosen, "ORVANE_STANDIN=1");

  void* handle = dlopen(chosen.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Standin(chosen, chosen.library + " not found");
  // The library stays loaded for the program's life: a driver that has been
  // initialised may keep threads of its own.
  static cudaentrypoints table;
  std::string missing;
  if (!TakeEntryPoints(handle, table, missing)) {
    dlclose(handle);  // nothing of it has run
    active = &standin::entrypoints;
    chosen.which = choice::Refused;
    chosen.reason = missing;
    return chosen;
  }
  if (CUresult r = table.cuInit(0)) return Standin(chosen, "cuInit error " + std::to_string(r));
  int count = 0;
  if (CUresult r = table.cuDeviceGetCount(&count)) return Standin(chosen, "cuDeviceGetCount error " + std::to_string(r));
  if (count < 1) return Standin(chosen, "no CUDA device");
  CUdevice device = 0;
  char name[1000] = "";
  if (table.cuDeviceGet(&device, 0) != CUDA_SUCCESS || table.cuDeviceGetName(name, sizeof name, device) != CUDA_SUCCESS)
    std::strcpy(name, "CUDA device 0");
  chosen.which = choice::Library;
  chosen.devicename = name;
  active = &table;
  return chosen;
}

std::vector<std::string> DriverLines(const choice& chosen) {
  switch (chosen.which) {
    case choice::Library:
      return {"} device: " + chosen.devicename};
    case choice::Refused:
      return {"} The CUDA driver library", "} " + chosen.library, "} lacks " + chosen.reason + ":",
              "} Orvane cannot run on it and ends."};
    case choice::Standin:
      break;
  }
  return {"} running on the host stand-in", "} (" + chosen.reason + ")"};
}

std::string DriverText(const choice& chosen) {
  std::string text;
  for (const std::string& line : DriverLines(chosen)) {
    if (!text.empty()) text += ' ';
    text.append(line, 2, std::string::npos);
  }
  return text;
}

}  // namespace cudadriver
