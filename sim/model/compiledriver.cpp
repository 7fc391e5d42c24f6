// The description compiler's driver: the six sections in their fixed order.
#include "compiledriver.h"

#include <cstdio>
#include <cstdlib>

#include "compilerlines.h"
#include "geometryentity.h"
#include "geometrysection.h"

namespace {

// What an earlier compilation left behind (a failed one keeps some tables, a
// compiled grid that never ran keeps all of them) is released before the next
// one starts filling the same records.
void ReleasePreviousCompilation(simcompiler& compiler) {
  FreeWords(compiler);
  FreeGrid(*compiler.grid);
  DestroyMeasures(*compiler.model);
  for (simsource& prototype : compiler.prototypes)
    if (prototype.ownership == SOURCE_OWNS_SAMPLES) std::free(prototype.samples);
  compiler.prototypes.clear();
  compiler.nprototypes = 0;
  compiler.constantnames.clear();
  compiler.arbitrarynames.clear();
  compiler.sourcenames.clear();
}

void CloseFile(FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}

constexpr const char* kLogName = "compilation_log.txt";

// A log that could not be written whole (a full disk) is named in the
// warning that ends the run.
void CloseLog(simcompiler& compiler) {
  if (!compiler.logfile) return;
  const bool failed = std::ferror(compiler.logfile) != 0;
  if (std::fclose(compiler.logfile) != 0 || failed) compiler.model->unwritten.Add(kstring(kLogName));
  compiler.logfile = nullptr;
}

}  // namespace

bool CompileSimulationFile(simmodeldata* model, simcompiler& compiler, const kstring& path) {
  if (!model) return false;
  compiler.model = model;
  compiler.grid = &model->grid;
  compiler.verbose = 1;

  ClearEntityRegistry();
  CloseFile(compiler.logfile);
  currentcompiler = &compiler;
  ReleasePreviousCompilation(compiler);

  // Diagnostics name lines of this compilation's file only.
  compiler.diagnosticoffset = -1;
  compiler.valuewarnedoffset = -1;
  compiler.linestarts.clear();
  compiler.linestartsof = nullptr;

  model->unwritten.Clear();
  compiler.logfile = std::fopen(kLogName, "w+");
  if (!compiler.logfile) {
    model->unwritten.Add(kstring(kLogName));
    return false;
  }

  compiler.path = path;
  DirectoryOfPath(path, compiler);
  CompileLog(compiler, "Starting compilation on %s\n\n", path.data);

  CloseFile(compiler.simfile);
  compiler.simfile = std::fopen(path.data, "r");
  if (!compiler.simfile) {
    CompileLog(compiler, "error : simulation file \"%s\" not found\n", path.data);
    CloseLog(compiler);
    return false;
  }

  FreeWords(compiler);
  bool (*const sections[])(simcompiler&) = {ReadParametersSection, ReadMaterialsSection,
                                            ReadGeometrySection,   ReadLimitsSection,
                                            ReadSourcesSection,    ReadMeasurementsSection};
  for (auto* section : sections) {
    if (!section(compiler)) {
      CloseLog(compiler);
      return false;
    }
  }

  compiler.constantnames.clear();
  compiler.arbitrarynames.clear();
  compiler.sourcenames.clear();
  CompileLog(compiler, "\nparsing complete!\n");
  CloseLog(compiler);
  CloseFile(compiler.simfile);
  return true;
}
