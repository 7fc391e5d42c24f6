#pragma once
// The compile context of one simulation model. A description file has six
// sections read in a fixed order: parameters, materials, geometry, limits,
// sources, measurements.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "kstring.h"
#include "runinputs.h"
#include "simgrid.h"
#include "simmodeldata.h"
#include "simsource.h"

// What one compilation wrote to its log, counted as it was written: the
// console and the headless runner tell the user, since "error : " lines
// do not stop a run and the log is read by nobody unless asked.
struct compilelogcount {
  uint32_t errors = 0;    // texts beginning "error"
  uint32_t warnings = 0;  // texts beginning "warning" or "Warning"
  kstring lasterror;      // the last error text, with the "at line" line naming its line
  kstring logpath;        // the log's full path ("compilation_log.txt" when the folder is unknown)
  kstring nolog;          // why the log could not be written; empty when it was
};

struct simcompiler {
  std::vector<kstring> words;         // words of the line being interpreted; empty between lines
  uint32_t wordcount = 0;             // entries of words
  FILE* simfile = nullptr;            // the description file ("r")
  FILE* logfile = nullptr;            // "compilation_log.txt", open while a compilation runs
  int logfailure = 0;                 // errno of the log's first failed write, 0 while none failed
  // Until the output base is known (and, for a run, held) the log is kept
  // in memory (logfile is then a memory stream over logbuffer), so that a
  // run refused for a base in use writes nothing at all.
  char* logbuffer = nullptr;
  size_t logbuffersize = 0;
  uint8_t loginmemory = 0;
  // The run's number in a batch, -1 for a single run: a run of a batch has
  // its own log, "compilation_log_N.txt", and names its image series from
  // its output base, so that no run of the batch replaces another's files.
  int32_t batchnumber = -1;
  // Take the output base's lock (outputlock.h) once the base is known: set
  // for runs, not for a compilation alone.
  uint8_t lockoutputs = 0;
  // Why the run was refused its outputs (another run holds its base or an
  // image series, or no lock can be had there), as its status says it after
  // "Unable to start file NAME : "; empty otherwise.
  kstring outputsinuse;
  simgrid* grid = nullptr;            // the grid inside model
  simmodeldata* model = nullptr;      // the owner
  std::map<int32_t, uint32_t> colourmap;  // material node code -> colour 0xAABBGGRR
  int64_t lineoffset = 0;             // file offset of the most recently read line
  int64_t diagnosticoffset = -1;      // line that diagnostics name (diagnosticlines.h); -1: none
  int64_t valuewarnedoffset = -1;     // line whose misread value was warned about already
  std::vector<int64_t> linestarts;    // where the description's lines start, found on first need
  FILE* linestartsof = nullptr;       // the file linestarts were found in
  std::vector<int64_t> nullines;      // lines (from 1) whose NUL bytes were warned about
  std::vector<runinput> inputs;       // files read besides the description, never written over
  uint8_t verbose = 1;                // the sections echo what they create
  int32_t nconstant = 0;              // constant materials parsed so far
  int32_t narbitrary = 0;             // arbitrary materials parsed so far
  int32_t nextslot = 0;               // first free source slot
  std::vector<kstring> constantnames;   // by constant material index
  std::vector<kstring> arbitrarynames;  // by arbitrary material index
  std::vector<kstring> sourcenames;     // by prototype index
  std::vector<int64_t> sourceoffsets;   // where each prototype's make line starts, by prototype index
  std::vector<simsource> prototypes;    // source prototypes made by "make"
  int32_t nprototypes = 0;
  int32_t nextprototype = 0;
  int32_t nextmeasure = 0;
  kstring path;                       // the description file as named to CompileSimulationFile
  kstring folder;                     // folder of the description file, final '/' included, or empty
  compilelogcount logcount;           // the diagnostics of the last compilation
  // Why the last compilation ended early for a reason a run's status names
  // (a file that is not a regular one, a line too long, memory); empty when
  // the log alone tells (the sections' own errors).
  kstring failure;
  uint8_t memoryfailed = 0;           // the compilation ended for want of memory
  // Set once the description cannot be read on (a line too long, a stop
  // asked): every later read of it answers end of file.
  uint8_t readfailed = 0;
  // While a run compiles: its pool's flags, and the bits that ask for the
  // compilation to be given up (null: nothing stops it).
  const std::atomic<uint8_t>* stopflags = nullptr;
  uint8_t stopbits = 0;
  // While a run compiles: tells the user that it waits for the reader of a
  // FIFO named as a measurement file (null: nobody is told).
  void (*waitingforreader)(void* to, const char* name) = nullptr;
  void* waitingforreaderto = nullptr;

  simcompiler() = default;
  simcompiler(const simcompiler&) = delete;
  simcompiler& operator=(const simcompiler&) = delete;
  ~simcompiler();
};

// The compile context of the compilation in progress (or the last one).
extern simcompiler* currentcompiler;

// folder := path up to and including its last '/', or empty.
void DirectoryOfPath(const kstring& path, simcompiler& compiler);

// Releases half-built tables after a failed section. Always frees words.
//   gridtables: colour points, node planes, constant material table
//   pmltables: arbitrary materials with their pole memory, PML regions
//   sourcetables: prototypes and source slots with the pulse tables they own
void FreeCompiledData(simcompiler& compiler, bool gridtables, bool pmltables, bool sourcetables);

// Removes every entry of a colour map.
void DestroyColourMap(std::map<int32_t, uint32_t>& colourmap);

// Section readers, called by CompileSimulationFile (compiledriver.h) in this
// order, the geometry section (geometrysection.h) third. Each answers false
// when its section fails (its message is in the log).
bool ReadParametersSection(simcompiler& compiler);
bool ReadMaterialsSection(simcompiler& compiler);
bool ReadLimitsSection(simcompiler& compiler);
bool ReadSourcesSection(simcompiler& compiler);
bool ReadMeasurementsSection(simcompiler& compiler);
