#pragma once
// The $$sources section reader and its two line parsers.
#include "simcompiler.h"

// One "make" line (in words): name, k, E, centre, width [start] [phase].
bool ParseMake(simcompiler& compiler);

// One "put" line (in words): name, origin, vector 1 [vector 2].
bool ParsePut(simcompiler& compiler);
