// Temporary section readers so that the compiler links and runs before the
// real readers land. Each owner deletes its part of this file when its reader
// lands; the file goes once it is empty.
#include "compilerlines.h"
#include "materials.h"
#include "simcompiler.h"

namespace {

// Skips the section's lines up to the next header that is not its own and
// leaves the file at that header. False at the end of the file.
bool SkipSection(simcompiler& c, const char* ownword) {
  kstring line;
  while (ReadDescriptionLine(c, line)) {
    if (IsHeaderLine(line) && !LineContains(line, ownword)) {
      SeekToLineStart(c);
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- limits (owner: sim-limits-sources) -----------------------------------
bool ReadLimitsSection(simcompiler& c) {
  CompileLog(c, "\n$$limits\n");
  if (!SkipSection(c, "limits")) {
    CompileLog(c, "error : premature end of file (no sources for your simulation!)\n");
    FreeCompiledData(c, true, false, false);
    return false;
  }
  simgrid& g = *c.grid;
  for (int32_t m = 0; m < g.narbitrary; ++m) AllocatePoleMemory(m, g);
  if (g.narbitrary > 0) AssignPoleStorage(g);
  return true;
}

// ---- sources (owner: sim-limits-sources) ----------------------------------
bool ReadSourcesSection(simcompiler& c) {
  CompileLog(c, "\n$$sources\n");
  if (!SkipSection(c, "sources")) {
    CompileLog(c, "error : premature end of file\n");
    FreeCompiledData(c, true, true, false);
    return false;
  }
  return true;
}
