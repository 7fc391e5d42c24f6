#pragma once
// The $$sources section reader and its two line parsers.
#include <vector>

#include "pulsestart.h"
#include "simcompiler.h"

// One "make" line (in words): name, k, E, centre, width [start] [phase].
// Notes in launches[its index] whether it gives a start time.
bool ParseMake(simcompiler& compiler, std::vector<pulselaunch>& launches);

// One "put" line (in words): name, origin, vector 1 [vector 2]. Notes the
// nodes it makes sources in launches[the index of its source].
bool ParsePut(simcompiler& compiler, std::vector<pulselaunch>& launches);
