#include "geometrylog.h"

#include <cstdarg>
#include <cstdio>

#include "simcompiler.h"
#include "vect3r.h"

void GeometryLog(const char* format, ...) {
    if (currentcompiler == nullptr || currentcompiler->logfile == nullptr) return;
    va_list args;
    va_start(args, format);
    vfprintf(currentcompiler->logfile, format, args);
    va_end(args);
}

void GeometryLogVector(float x, float y, float z) {
    vect3r v{x, y, z};
    kstring text = Vect3rToText(v);
    GeometryLog("%s", text.c_str());
}

bool GeometryVerbose() { return currentcompiler != nullptr && currentcompiler->verbose != 0; }

simgrid* GeometryGrid() { return currentcompiler != nullptr ? currentcompiler->grid : nullptr; }
