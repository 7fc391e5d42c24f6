/*
 * Destroys a compile context, derives the description's folder from its path, and frees the tables
 * a failed section left half built, in the groups the caller selects.
 */
#include "simcompiler.h"

#include <cstdio>
#include <cstdlib>

#include "compilerlines.h"

simcompiler* currentcompiler = nullptr;

simcompiler::~simcompiler() {
  if (logfile) std::fclose(logfile);
  std::free(logbuffer);
  if (simfile) std::fclose(simfile);
  logfile = simfile = nullptr;
  DestroyColourMap(colourmap);
  // The global pointer is cleared only when it refers to this context, so destroying any other
  // context leaves the current one in place.
  if (currentcompiler == this) currentcompiler = nullptr;
}

void DirectoryOfPath(const kstring& path, simcompiler& compiler) {
  // For example, "runs/a.sim" ends with end 5 and folder "runs/", while a path with no '/' keeps
  // end 0 and gives an empty folder.
  uint32_t end = 0;  // one past the last '/'
  for (uint32_t i = 0; i < path.length; ++i)
    if (path.data[i] == '/') end = i + 1;
  compiler.folder = kstring::Substring(path, 0, end);
}

void DestroyColourMap(std::map<int32_t, uint32_t>& colourmap) { colourmap.clear(); }

void FreeCompiledData(simcompiler& compiler, bool gridtables, bool pmltables, bool sourcetables) {
  FreeWords(compiler);
  simgrid* grid = compiler.grid;
  // Without a grid only the words are freed, whatever the flags ask.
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
