/*
 * Sizes a grid's node, E and H planes in bytes and gives the limit they are held to: a positive
 * budget set here wins, otherwise ProcessMemoryLimit decides.
 */
#include "gridbudget.h"

#include "simgrid.h"

namespace {
double budgetoverride = 0;
}

double GridPlaneBytes(const simgrid& grid) {
  const double planes = ORVANE_DIMS == 3 ? static_cast<double>(grid.nnodesz) : 1.0;
  return static_cast<double>(grid.nnodesx) * static_cast<double>(grid.nnodesy) * planes *
         GRID_BYTES_PER_NODE;
}

memorylimit GridMemoryLimit() {
  if (budgetoverride > 0) return {budgetoverride, "the memory budget"};
  return ProcessMemoryLimit();
}

double GridMemoryBudget() { return GridMemoryLimit().bytes; }

void SetGridMemoryBudget(double bytes) { budgetoverride = bytes > 0 ? bytes : 0; }
