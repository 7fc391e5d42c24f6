// The description compiler's driver: the six sections in their fixed order.
#include "compiledriver.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "geometryentity.h"
#include "geometrysection.h"
#include "paintwork.h"
#include "readablefile.h"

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

constexpr const char* kLogName = "compilation_log.txt";

// The log's full path, so that a user who started the program elsewhere
// finds it.
kstring LogPath() {
  char folder[4096];
  if (!getcwd(folder, sizeof folder)) return kstring(kLogName);
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return kstring((path + kLogName).c_str());
}

void CloseFile(FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}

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
  compiler.nullines.clear();
  compiler.failure = kstring();
  compiler.memoryfailed = 0;
  compiler.readfailed = 0;

  model->unwritten.Clear();
  compiler.logcount = compilelogcount{};
  compiler.logcount.logpath = LogPath();
  compiler.logfile = std::fopen(kLogName, "w+");
  if (!compiler.logfile) {
    model->unwritten.Add(kstring(kLogName));
    // No log to read: the reason goes with the failure instead.
    const int cause = errno;
    compiler.logcount.nolog = "error : cannot write the compilation log : ";
    compiler.logcount.nolog.Append(kstring(std::strerror(cause)))
        .Append(kstring(" : "))
        .Append(compiler.logcount.logpath);
    return false;
  }

  compiler.path = path;
  DirectoryOfPath(path, compiler);
  CompileLog(compiler, "Starting compilation on %s\n\n", path.data);

  CloseFile(compiler.simfile);
  // Only a regular file is compiled: a FIFO would block the open, a device
  // such as /dev/zero never ends, a folder reads as nothing.
  std::string why;
  bool notfound = false;
  compiler.simfile = OpenReadableFile(path.data, "r", &why, &notfound);
  if (!compiler.simfile) {
    if (notfound) {
      CompileLog(compiler, "error : simulation file \"%s\" not found\n", path.data);
    } else {
      CompileLog(compiler, "error : simulation file \"%s\" cannot be read : %s\n", path.data, why.c_str());
      compiler.failure = kstring(why.c_str());
    }
    CloseLog(compiler);
    return false;
  }

  FreeWords(compiler);
  bool (*const sections[])(simcompiler&) = {ReadParametersSection, ReadMaterialsSection,
                                            ReadGeometrySection,   ReadLimitsSection,
                                            ReadSourcesSection,    ReadMeasurementsSection};
  for (auto* section : sections) {
    // A section that met a line too long, or a stop, read no further.
    if (!section(compiler) || compiler.readfailed) {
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

void AbandonCompilation(simcompiler& compiler, const char* why) {
  // What the compilation holds goes first: the log line below may need memory.
  FinishPaintWork();
  ClearEntityRegistry();
  CloseFile(compiler.simfile);
  ReleasePreviousCompilation(compiler);
  compiler.linestarts.clear();
  compiler.linestarts.shrink_to_fit();
  compiler.linestartsof = nullptr;
  compiler.failure = kstring(why);
  compiler.memoryfailed = 1;
  if (compiler.logfile) {
    NameDiagnosticLine(compiler, -1);
    std::fprintf(compiler.logfile, "error : %s : the compilation was ended\n", why);
  }
  CloseLog(compiler);
}

