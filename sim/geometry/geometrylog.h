#pragma once
// The geometry objects' access to the compilation in progress
// (currentcompiler): its log, its echo switch and its grid.

#include "kstring.h"

struct simgrid;

// Writes to the compilation log; nothing when no log is open.
void GeometryLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the text form of a point or vector ("x;y;z") to the log.
void GeometryLogVector(float x, float y, float z);
// True when the sections echo what they create (the "verbose" key).
bool GeometryVerbose();
// The grid being compiled; null when no compilation is in progress.
simgrid* GeometryGrid();
