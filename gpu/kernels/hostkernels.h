#pragma once
// The host form of the simulation kernels, for the stand-in driver.
#include <cstddef>

#include "hostkernel.h"

// The kernels of the module, by entry name.
const hostkernel* SimulationHostKernels(size_t* count);

// The same kernels compiled with every memory access reported, for the
// stand-in's warp segment counts (tracedkernels.cpp).
const hostkernel* TracedSimulationHostKernels(size_t* count);

// Makes them known to the stand-in driver (before its modules are searched).
void RegisterSimulationKernels();
