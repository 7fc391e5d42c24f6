// The description compiler's driver: the six sections in their fixed order.
#include "compiledriver.h"

#include <malloc.h>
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
  compiler.sourceoffsets.clear();
}

// "compilation_log.txt", or "compilation_log_N.txt" for run N of a batch.
kstring LogName(const simcompiler& compiler) {
  if (compiler.batchnumber < 0) return kstring("compilation_log.txt");
  kstring name;
  name.Format("compilation_log_%d.txt", 40, static_cast<int>(compiler.batchnumber));
  return name;
}

// The log's full path, so that a user who started the program elsewhere
// finds it.
kstring LogPath(const kstring& name) {
  char folder[4096];
  if (!getcwd(folder, sizeof folder)) return name;
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return kstring((path + name.data).c_str());
}

void CloseFile(FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}

// No log to read: the reason goes with the failure instead.
void NoLog(simcompiler& compiler, int cause) {
  compiler.model->unwritten.Add(LogName(compiler), cause);
  compiler.logcount.nolog = "error : cannot write the compilation log : ";
  compiler.logcount.nolog.Append(kstring(std::strerror(cause)))
      .Append(kstring(" : "))
      .Append(compiler.logcount.logpath);
}

// Ends the memory stream of a log held in memory.
void DropHeldLog(simcompiler& compiler) {
  CloseFile(compiler.logfile);
  std::free(compiler.logbuffer);
  compiler.logbuffer = nullptr;
  compiler.logbuffersize = 0;
  compiler.loginmemory = 0;
}

// The log held in memory goes to its file, where the compilation goes on
// writing it. False, with the reason for the failure, when the file cannot
// be made.
bool PublishLog(simcompiler& compiler) {
  if (!compiler.loginmemory) return true;
  std::fflush(compiler.logfile);  // logbuffer and logbuffersize now hold it all
  FILE* file = std::fopen(LogName(compiler).data, "w+");
  const int cause = errno;
  if (file) {
    errno = 0;
    if (std::fwrite(compiler.logbuffer, 1, compiler.logbuffersize, file) != compiler.logbuffersize)
      compiler.logfailure = errno != 0 ? errno : EIO;
  }
  DropHeldLog(compiler);
  compiler.logfile = file;
  if (!file) NoLog(compiler, cause);
  return file != nullptr;
}

// A log that could not be written whole (a full disk) is named in the
// warning that ends the run, with the cause.
void CloseLog(simcompiler& compiler) {
  if (!PublishLog(compiler) || !compiler.logfile) return;
  FILE* log = compiler.logfile;
  compiler.logfile = nullptr;
  errno = 0;
  const bool flushed = std::fflush(log) == 0;
  int cause = compiler.logfailure;  // a write that failed while compiling
  if (cause == 0 && (!flushed || std::ferror(log))) cause = errno != 0 ? errno : EIO;
  errno = 0;
  if (std::fclose(log) != 0 && cause == 0) cause = errno != 0 ? errno : EIO;
  if (cause != 0) compiler.model->unwritten.Add(LogName(compiler), cause);
}

// Once the parameters have named the output base, a run takes its lock:
// when another run holds it, or no lock can be had there (a run without one
// could write into another's files unseen), nothing is written, not even
// the log, and the compilation ends. Otherwise the log held so far goes to
// its file.
bool HoldOutputBase(simcompiler& compiler) {
  simmodeldata& model = *compiler.model;
  const outputlock::outcome taken =
      compiler.lockoutputs ? model.outputs.Take(model.outputbase) : outputlock::outcome::held;
  if (taken != outputlock::outcome::held) {
    const kstring file = outputlock::FileOf(model.outputbase);
    if (taken == outputlock::outcome::inuse)
      compiler.outputsinuse.Format("its output base \"%s\" is in use by another run (%s is held) : nothing was written",
                                   model.outputbase.length + file.length + 100, model.outputbase.data, file.data);
    else
      compiler.outputsinuse.Format("its output base \"%s\" cannot be locked (%s : %s) : nothing was written",
                                   model.outputbase.length + file.length + 200, model.outputbase.data, file.data,
                                   std::strerror(model.outputs.Failure()));
    DropHeldLog(compiler);
    return false;
  }
  if (PublishLog(compiler)) return true;
  model.outputs.Release();
  return false;
}

}  // namespace

namespace {

bool CompileSections(simmodeldata* model, simcompiler& compiler, const kstring& path) {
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
  compiler.inputs.clear();
  compiler.failure = kstring();
  compiler.memoryfailed = 0;
  compiler.readfailed = 0;

  model->unwritten.Clear();
  model->outputs.Release();
  compiler.outputsinuse = kstring();
  compiler.logcount = compilelogcount{};
  compiler.logcount.logpath = LogPath(LogName(compiler));
  compiler.logfailure = 0;
  DropHeldLog(compiler);
  compiler.logfile = open_memstream(&compiler.logbuffer, &compiler.logbuffersize);
  if (!compiler.logfile) {
    NoLog(compiler, errno);
    return false;
  }
  compiler.loginmemory = 1;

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
      model->outputs.Release();
      CloseLog(compiler);
      return false;
    }
    // The parameters name the output base: the run's files start here.
    if (section == ReadParametersSection && !HoldOutputBase(compiler)) return false;
  }

  compiler.constantnames.clear();
  compiler.arbitrarynames.clear();
  compiler.sourcenames.clear();
  compiler.sourceoffsets.clear();
  CompileLog(compiler, "\nparsing complete!\n");
  CloseLog(compiler);
  CloseFile(compiler.simfile);
  return true;
}

// A compilation that failed, or was stopped, gives back what it built at
// once: a large grid's node planes would otherwise stay resident until the
// next start. Freed blocks go back to the system, not only to the heap.
void ReleaseFailedCompilation(simcompiler& compiler) {
  ClearEntityRegistry();
  CloseFile(compiler.simfile);
  ReleasePreviousCompilation(compiler);
  compiler.linestarts.clear();
  compiler.linestarts.shrink_to_fit();
  compiler.linestartsof = nullptr;
  malloc_trim(0);
}

}  // namespace

bool CompileSimulationFile(simmodeldata* model, simcompiler& compiler, const kstring& path) {
  if (!model) return false;
  if (CompileSections(model, compiler, path)) return true;
  ReleaseFailedCompilation(compiler);
  return false;
}

void AbandonCompilation(simcompiler& compiler, const char* why) {
  // What the compilation holds goes first: the log line below may need memory.
  FinishPaintWork();
  ReleaseFailedCompilation(compiler);
  compiler.failure = kstring(why);
  compiler.memoryfailed = 1;
  if (compiler.logfile) {
    NameDiagnosticLine(compiler, -1);
    std::fprintf(compiler.logfile, "error : %s : the compilation was ended\n", why);
  }
  compiler.model->outputs.Release();
  CloseLog(compiler);
}

