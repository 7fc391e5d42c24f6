#pragma once
// The $$geometry section reader, third of the six sections of a description file.
#include "simcompiler.h"

// Reads the section body with a root entity of its own, paints it into the
// node planes and releases every geometry object. False when the section
// fails (its message is in the log).
bool ReadGeometrySection(simcompiler& compiler);
