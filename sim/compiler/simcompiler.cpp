#include "simcompiler.h"

#include <cstdio>
#include <cstdlib>

#include "compilerlines.h"

simcompiler* currentcompiler = nullptr;

simcompiler::~simcompiler() {
  if (logfile) std::fclose(logfile);
  if (simfile) std::fclose(simfile);
  logfile = simfile = nullptr;
  ReleaseGeometryRoot(*this);
  DestroyColourMap(colourmap);
  if (currentcompiler == this) currentcompiler = nullptr;
}

void DirectoryOfPath(const kstring& path, simcompiler& compiler) {
  uint32_t end = 0;  // one past the last '/'
  for (uint32_t i = 0; i < path.length; ++i)
    if (path.data[i] == '/') end = i + 1;
  compiler.folder = kstring::Substring(path, 0, end);
}

void DestroyColourMap(std::map<int32_t, uint32_t>& colourmap) { colourmap.clear(); }

void FreeCompiledData(simcompiler& compiler, bool gridtables, bool pmltables, bool sourcetables) {
  FreeWords(compiler);
  simgrid* grid = compiler.grid;
  if (!grid) return;
  if (gridtables) {
    std::free(grid->colourpoints);
    grid->colourpoints = nullptr;
    FreeNodePlanes(*grid);
    std::free(grid->materials);
    grid->materials = nullptr;
    grid->nmaterials = 0;
  }
  if (pmltables) {
    FreeArbitraryMaterials(*grid);
    FreePmls(*grid);
  }
  if (sourcetables) {
    for (simsource& prototype : compiler.prototypes)
      if (prototype.ownership == SOURCE_OWNS_SAMPLES) std::free(prototype.samples);
    compiler.prototypes.clear();
    compiler.nprototypes = 0;
    FreeSources(*grid);
  }
}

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

  compiler.logfile = std::fopen("compilation_log.txt", "w+");
  if (!compiler.logfile) return false;

  compiler.path = path;
  DirectoryOfPath(path, compiler);
  CompileLog(compiler, "Starting compilation on %s\n\n", path.data);

  CloseFile(compiler.simfile);
  compiler.simfile = std::fopen(path.data, "r");
  if (!compiler.simfile) {
    CompileLog(compiler, "error : simulation file \"%s\" not found\n", path.data);
    CloseFile(compiler.logfile);
    return false;
  }

  FreeWords(compiler);
  bool (*const sections[])(simcompiler&) = {ReadParametersSection, ReadMaterialsSection,
                                            ReadGeometrySection,   ReadLimitsSection,
                                            ReadSourcesSection,    ReadMeasurementsSection};
  for (auto* section : sections) {
    if (!section(compiler)) {
      CloseFile(compiler.logfile);
      return false;
    }
  }

  compiler.constantnames.clear();
  compiler.arbitrarynames.clear();
  compiler.sourcenames.clear();
  CompileLog(compiler, "\nparsing complete!\n");
  CloseFile(compiler.logfile);
  CloseFile(compiler.simfile);
  return true;
}
