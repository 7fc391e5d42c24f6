/*
 * Closes a measurement's output on destruction, or releases it as a held file, and empties a
 * model's measurement array.
 */
#include "simmeasure.h"

#include "heldfiles.h"
#include "simmodeldata.h"

simmeasure::~simmeasure() {
  if (!outfile) return;
  records.Untrack();
  if (held) ReleaseHeldFile(outfile, filename, created);
  else std::fclose(outfile);
}

void DestroyMeasures(simmodeldata& model) {
  delete[] model.measures;
  model.measures = nullptr;
  model.nmeasures = 0;
}
