/*
 * Warns when a header line stands where a different section's header was expected. It names that
 * header's line only for the message, then restores the line named before, so later diagnostics
 * point where they did.
 */
#include "sectionheaders.h"

#include "compilerlines.h"
#include "diagnosticlines.h"

void WarnUnexpectedHeader(simcompiler& compiler, int64_t offset, const char* expected, const char* consequence) {
  if (offset < 0) return;
  const kstring header = DescriptionLineText(compiler, offset);
  if (!IsHeaderLine(header) || LineContains(header, expected)) return;
  const int64_t named = compiler.diagnosticoffset;
  NameDiagnosticLine(compiler, offset);
  CompileLog(compiler, "warning : expected the \"$$%s\" section header, found \"%s\" : %s\n", expected, header.c_str(),
             consequence);
  NameDiagnosticLine(compiler, named);
}
