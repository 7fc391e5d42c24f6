#pragma once
// The saveDUMP file of the whole grid's fields.
#include <cstdio>

#include "simgrid.h"

// The saveDUMP layout: f32 time, every E plane (z = 0 first), then every H
// plane, each plane nnodesx * nnodesy * 3 f32. False when a write fails.
bool WriteFieldDump(const simgrid& grid, FILE* file);
