#pragma once
// The geometry objects' access to the compilation in progress
// (currentcompiler): its log, its echo switch and its grid.

#include <cstdint>
#include <cstdio>

#include "kstring.h"

struct simgrid;

// Writes to the compilation log; nothing when no log is open.
void GeometryLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Errors and warnings logged from now on name the line of `file` starting at
// `offset` (-1: no line), when `file` is the description being compiled.
void NameGeometryLine(FILE* file, int64_t offset);
// Writes the text form of a point or vector ("x;y;z") to the log.
void GeometryLogVector(float x, float y, float z);
// True when the sections echo what they create (the "verbose" key).
bool GeometryVerbose();
// The grid being compiled; null when no compilation is in progress.
simgrid* GeometryGrid();
