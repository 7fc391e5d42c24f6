// Temporary section readers so that the compiler links and runs before the
// real readers land. Each owner deletes its part of this file when its reader
// lands; the file goes once it is empty.
#include "compilerlines.h"
#include "materials.h"
#include "simcompiler.h"


// ---- geometry (owner: geometry) -------------------------------------------
bool ReadGeometrySection(simcompiler& c) {
  CompileLog(c, "\n$$geometry\n");
  kstring line;
  ReadDescriptionLine(c, line);  // the $$geometry header
  // Like the root entity: stop at (and consume) the next header or an "end" line.
  while (ReadDescriptionLine(c, line)) {
    if (line.length > 0 && line.data[0] == '$' && LineContains(line, "$$")) return true;
    const std::vector<kstring> words = kstring::Tokenize(line);
    if (!words.empty() && kstring::Equals(words[0], kstring("end"))) return true;
  }
  CompileLog(c, "error : premature end of file. Use \"end\" to close an entity definition\n");
  return true;
}

void ClearEntityRegistry() {}

void ReleaseGeometryRoot(simcompiler& c) { c.root = nullptr; }

// ---- measurements (owner: measurements) -----------------------------------
// No reader allocates measurement records yet, so there is nothing to destroy;
// the real one (delete[] of the records) comes with the measurement record's code.
void DestroyMeasures(simmodeldata& model) {
  model.measures = nullptr;
  model.nmeasures = 0;
}

bool ReadMeasurementsSection(simcompiler& c) {
  CompileLog(c, "\n$$measurements\n");
  DestroyMeasures(*c.model);
  c.nextmeasure = 0;
  kstring line;
  while (ReadDescriptionLine(c, line)) {
  }
  return true;
}
