#pragma once
// The limits that bound how much memory this process can take: the machine's
// physical memory, the address-space limit (ulimit -v) and the memory limit
// of its control group (a container's, a service's). A grid is sized against
// the least of them, so that one that cannot fit is refused at once rather
// than after its maps and its planes have been made.
#include <string>

struct memorylimit {
  double bytes = 0;          // the room: 1e300 when nothing bounds it
  const char* what = "";     // which limit gives it, for the log ("the room left under ...")
};

// The least of the three, now. The address-space limit counts what the
// process has already mapped against it.
memorylimit ProcessMemoryLimit();

// The memory limit of the process's control group: the least memory.max
// (control groups v2) or memory.limit_in_bytes (v1) of its group and of
// every group above it; 0 when none is set. The files are read as
// `cgroupfile` (/proc/self/cgroup) and `mountinfo` (/proc/self/mountinfo)
// give them, with `root` before every mount point (empty for the system).
double ControlGroupMemoryLimit(const std::string& cgroupfile, const std::string& mountinfo,
                               const std::string& root);
