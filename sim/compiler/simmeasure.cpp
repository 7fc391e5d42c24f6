#include "simmeasure.h"

#include "simmodeldata.h"

void DestroyMeasures(simmodeldata& model) {
  delete[] model.measures;
  model.measures = nullptr;
  model.nmeasures = 0;
}
