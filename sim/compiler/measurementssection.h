#pragma once
// The $$measurements section (ReadMeasurementsSection, simcompiler.h) and its lines.
#include "simcompiler.h"

// One "measure" line (in compiler.words, at least two words): fills the next
// measurement record of the model and opens its output file (images: none).
// False with an "error : " line in the log.
bool ParseMeasure(simcompiler& compiler);
