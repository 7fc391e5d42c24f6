#pragma once
// The description compiler's driver: it reads the six sections of a
// description file in their fixed order (parameters, materials, geometry,
// limits, sources, measurements) into a model's grid and measurement records.
#include "kstring.h"
#include "simcompiler.h"
#include "simmodeldata.h"

// Compiles the description file at `path` into the model's grid, writing
// "compilation_log.txt" in the working directory ("compilation_log_N.txt"
// for run N of a batch, compiler.batchnumber). False on any failure; false
// at once when model is null. It starts the run's record of unwritten files
// afresh (model->unwritten), and adds the log to it when the log could not
// be opened or written whole.
//
// With compiler.lockoutputs set, the output base read with the parameters
// is locked for the run (model->outputs, released on a failure here, else
// at the run's end), and so is each image series. When another run holds
// the base, or no lock can be had for it, the compilation ends at once,
// having written nothing at all (its log is kept in memory until then); a
// series held by another run, or that cannot be locked, ends it at its
// measurement line, its log written. compiler.outputsinuse then says why.
bool CompileSimulationFile(simmodeldata* model, simcompiler& compiler, const kstring& path);

// Ends a compilation that cannot go on (an allocation failed inside it):
// the description and the log are closed, the log's last line saying
// "error : <why> : the compilation was ended", and every table the
// compilation had made is released. `failure` becomes `why`.
void AbandonCompilation(simcompiler& compiler, const char* why);
