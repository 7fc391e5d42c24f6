#pragma once
// A source's start time against the surfaces it is put on, once every put
// of the $$sources section is placed: a source of no given start time gets
// one that launches its pulse whole at every node it is put on, when its
// default one would not; a put whose nodes see the pulse wholly or partly
// outside the run is warned about at its line, with the start time that
// would launch it.
#include <vector>

#include "pulsestart.h"
#include "simcompiler.h"
#include "sourcerecords.h"

// The put just placed (its line is the current one), for the start checks;
// `launches` is by prototype index.
void NotePulsePut(simcompiler& compiler, std::vector<pulselaunch>& launches, int32_t prototype, int32_t firstslot,
                  const sourceplacement& placed);

// Settles every prototype's start and warns about the puts it does not
// launch whole; gives a carrier without an envelope a table that runs it at
// every node of its puts through the whole run. False when a new pulse
// table cannot be made (said in the log).
bool SettlePulseStarts(simcompiler& compiler, const std::vector<pulselaunch>& launches);
