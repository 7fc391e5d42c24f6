#include "gridbudget.h"

#include <unistd.h>

#include "simgrid.h"

namespace {
double budgetoverride = 0;
}

double GridPlaneBytes(const simgrid& grid) {
  const double planes = ORVANE_DIMS == 3 ? static_cast<double>(grid.nnodesz) : 1.0;
  return static_cast<double>(grid.nnodesx) * static_cast<double>(grid.nnodesy) * planes *
         GRID_BYTES_PER_NODE;
}

double GridMemoryBudget() {
  if (budgetoverride > 0) return budgetoverride;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pagesize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pagesize <= 0) return 1e300;  // unknown: let the allocation decide
  return static_cast<double>(pages) * static_cast<double>(pagesize);
}

void SetGridMemoryBudget(double bytes) { budgetoverride = bytes > 0 ? bytes : 0; }
