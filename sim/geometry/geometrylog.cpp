/*
 * Routes the geometry objects' logging, line naming, echo switch and grid lookup through
 * currentcompiler; with no compilation or no log open, each quietly gives nothing, false or null.
 */
#include "geometrylog.h"

#include <cstdarg>
#include <cstdio>

#include "compilerlines.h"
#include "diagnosticlines.h"
#include "simcompiler.h"
#include "vect3r.h"

void GeometryLog(const char* format, ...) {
    if (currentcompiler == nullptr || currentcompiler->logfile == nullptr) return;
    va_list args;
    va_start(args, format);
    CompileLogV(*currentcompiler, format, args);
    va_end(args);
}

void NameGeometryLine(FILE* file, int64_t offset) {
    // Objects read from another file than the description compiled name no line.
    if (currentcompiler != nullptr && currentcompiler->simfile == file && file != nullptr)
        NameDiagnosticLine(*currentcompiler, offset);
}

// Sent through GeometryLog, so it is dropped like any other message when no log is open.
void GeometryLogVector(float x, float y, float z) {
    vect3r v{x, y, z};
    kstring text = Vect3rToText(v);
    GeometryLog("%s", text.c_str());
}

// Any nonzero verbose value counts as on.
bool GeometryVerbose() { return currentcompiler != nullptr && currentcompiler->verbose != 0; }

simgrid* GeometryGrid() { return currentcompiler != nullptr ? currentcompiler->grid : nullptr; }
