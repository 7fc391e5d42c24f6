/*
 * Checks and records the files a compilation reads besides its description. MayReadAsInput runs
 * before a read and refuses any path that is one of the run's own outputs. NoteReadFile runs after
 * the read and records the path.
 */
#include "readfilenotes.h"

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "runinputs.h"
#include "simcompiler.h"

bool MayReadAsInput(simcompiler& compiler, const kstring& path, const char* kind) {
  if (!compiler.model) return true;  // a compilation of no run
  const runinput* output = RunFileAt(compiler.model->files.outputs, path);
  if (!output) return true;
  CompileLog(compiler, "error : the %s \"%s\" is the %s of this run : a %s must be a file of its own\n", kind,
             path.data, output->kind, kind);
  return false;
}

void NoteReadFile(simcompiler& compiler, const kstring& path, const char* kind) {
  if (!compiler.model) return;
  // The input is recorded with line -1 when diagnostics name no line.
  const int64_t line =
      compiler.diagnosticoffset >= 0 ? DescriptionLineNumber(compiler, compiler.diagnosticoffset) : -1;
  NoteRunInput(compiler.model->files, path, kind, line);
}
