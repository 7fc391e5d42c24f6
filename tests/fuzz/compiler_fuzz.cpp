// libFuzzer target: every input is written as a description file in a
// private temporary folder (with a colour-scale file and a picture beside it)
// and compiled. Crashes, sanitizer reports, leaks, hangs and oversized
// allocations are findings.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "compiledriver.h"
#include "geometryentity.h"
#include "gridbudget.h"
#include "kstring.h"
#include "simcompiler.h"
#include "simmodeldata.h"

namespace {

namespace fs = std::filesystem;

// Grids of the fuzzer stay small: larger ones are refused with the same log
// line as a grid that does not fit in memory. The painting budget grows with
// the grid; on the largest grid allowed here an input that spends it takes
// about a minute in the fuzz build.
constexpr double kFuzzGridBudget = 8.0 * 1024 * 1024;

const char kDescription[] = "description.txt";

// Files the folder keeps between inputs; everything a compilation writes
// there (its log, measurement files) is removed after it.
std::set<std::string> keep;

void CopyBeside(const fs::path& from) {
  std::error_code ignored;
  fs::copy_file(from, fs::current_path() / from.filename(), fs::copy_options::overwrite_existing, ignored);
  keep.insert(from.filename().string());
}

void RemoveWhatTheCompilationWrote() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::current_path(), ignored)) {
    if (keep.count(entry.path().filename().string())) continue;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  fs::current_path(pattern);
  // The colour-scale file and the picture that the seeds name.
  const fs::path data = ORVANE_FUZZ_DATA;
  CopyBeside(data / "compiler" / "scale.txt");
  CopyBeside(data / "fuzz-regressions" / "wide.bmp");
  CopyBeside(data / "fuzz-seeds" / "pic.bmp");
  SetGridMemoryBudget(kFuzzGridBudget);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Paths stay inside the folder: output bases, colour scales and pictures
  // named with a '/' could write or read anywhere on the machine.
  if (std::memchr(data, '/', size) != nullptr) return -1;
  {
    std::ofstream out(kDescription, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The compiler's engine-wide state starts afresh for every input, so that
  // a finding replays the same way on its own: the random colours, the
  // entity registry and the current compile context.
  std::srand(1);
  {
    simmodeldata model;
    simcompiler compiler;
    CompileSimulationFile(&model, compiler, kstring(kDescription));
    ClearEntityRegistry();
    currentcompiler = nullptr;
  }
  RemoveWhatTheCompilationWrote();
  return 0;
}
