#pragma once
// What a kernel can reach from the device grid record: every table, plane,
// pole block, PML layer, pulse table and node pointer the kernels follow.
// On a device each must lie in device memory; a host address there faults
// on the device, while the stand-in (where device addresses are host
// addresses) would read it quietly. The stand-in therefore checks every
// launch against its device memory (InstallLaunchReachCheck).
#include <cstddef>
#include <functional>
#include <string>

#include "simgrid.h"

// Answers whether [address, address + bytes) lies in device memory.
using deviceholds = std::function<bool(const void* address, size_t bytes)>;

// The first pointer reachable from the device record `record` that `holds`
// refuses, named by its path ("simgrid.sources[0].samples"), the record
// itself included; empty when all lie in device memory. A pointer is
// followed only once it has passed, so a stray one is never read. The node
// pointers (one per node) are walked only when `nodes` is set.
std::string StrayDevicePointer(const simgrid* record, const deviceholds& holds, bool nodes);

// Makes the stand-in check every launch of the simulation kernels: the
// device record (in full after each change of device memory, so once per
// upload) and the pixel or measurement output of the kernels that have one.
// A pointer outside device memory ends the program with a message naming it.
void InstallLaunchReachCheck();
