// Temporary section readers so that the compiler links and runs before the
// real readers land. Each owner deletes its part of this file when its reader
// lands; the file goes once it is empty.
#include "compilerlines.h"
#include "materials.h"
#include "simcompiler.h"

// ---- measurements (owner: measurements) -----------------------------------
bool ReadMeasurementsSection(simcompiler& c) {
  CompileLog(c, "\n$$measurements\n");
  DestroyMeasures(*c.model);
  c.nextmeasure = 0;
  kstring line;
  while (ReadDescriptionLine(c, line)) {
  }
  return true;
}
