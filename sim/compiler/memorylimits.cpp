#include "memorylimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Values at or above this are the "no limit" of control groups v1.
constexpr double kNoGroupLimit = 4.0e18;

struct groupmount {
  std::string root;        // the group the mount shows at its mount point
  std::string mountpoint;
  bool v2 = false;
};

bool HasItem(const std::string& list, const std::string& item) {
  std::stringstream items(list);
  std::string each;
  while (std::getline(items, each, ','))
    if (each == item) return true;
  return false;
}

// The control group mounts that hold memory limits: every v2 mount, and the
// v1 mounts of the memory controller.
std::vector<groupmount> MemoryGroupMounts(const std::string& mountinfo) {
  std::vector<groupmount> mounts;
  std::ifstream file(mountinfo);
  std::string line;
  while (std::getline(file, line)) {
    // id parent major:minor root mountpoint options [optional...] - type source superoptions
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
    std::string id, parent, device, root, mountpoint, type, source, options;
    if (!(before >> id >> parent >> device >> root >> mountpoint) || !(after >> type >> source)) continue;
    after >> options;
    if (type == "cgroup2") mounts.push_back({root, mountpoint, true});
    else if (type == "cgroup" && HasItem(options, "memory")) mounts.push_back({root, mountpoint, false});
  }
  return mounts;
}

// The limit a file holds: "max" or a v1 value beyond any memory is none (0).
double ReadGroupLimit(const std::string& path) {
  std::ifstream file(path);
  std::string value;
  if (!(file >> value) || value == "max") return 0;
  char* end = nullptr;
  const double bytes = std::strtod(value.c_str(), &end);
  if (end == value.c_str() || !(bytes > 0) || bytes >= kNoGroupLimit) return 0;
  return bytes;
}

// The least limit from the group `path` (as /proc/self/cgroup gives it) up
// to the top of the mount.
double LeastLimitUpwards(const std::string& rootprefix, const groupmount& mount, std::string path) {
  // Within a mount that shows a group below the top, the group's path starts with it.
  if (mount.root != "/" && path.compare(0, mount.root.size(), mount.root) == 0) path = path.substr(mount.root.size());
  const char* name = mount.v2 ? "memory.max" : "memory.limit_in_bytes";
  double least = 0;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string folder = rootprefix + mount.mountpoint + (path == "/" ? "" : path);
    const double limit = ReadGroupLimit(folder + "/" + name);
    if (limit > 0 && (least == 0 || limit < least)) least = limit;
    if (path.empty() || path == "/") return least;
    const size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
}

// Bytes the process has mapped: they count against the address-space limit.
double MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  if (!(statm >> pages)) return 0;
  return pages * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}

}  // namespace

double ControlGroupMemoryLimit(const std::string& cgroupfile, const std::string& mountinfo,
                               const std::string& root) {
  const std::vector<groupmount> mounts = MemoryGroupMounts(mountinfo);
  std::ifstream file(cgroupfile);
  std::string line;
  double least = 0;
  while (std::getline(file, line)) {
    // hierarchy:controllers:path
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    if (!v2 && !HasItem(controllers, "memory")) continue;
    for (const groupmount& mount : mounts) {
      if (mount.v2 != v2) continue;
      const double limit = LeastLimitUpwards(root, mount, path);
      if (limit > 0 && (least == 0 || limit < least)) least = limit;
    }
  }
  return least;
}

memorylimit ProcessMemoryLimit() {
  memorylimit least{1e300, "unbounded"};
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pagesize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pagesize > 0) least = {static_cast<double>(pages) * static_cast<double>(pagesize), "the machine's physical memory"};

  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    const double room = std::max(0.0, static_cast<double>(space.rlim_cur) - MappedBytes());
    if (room < least.bytes) least = {room, "the room left under the address-space limit (ulimit -v)"};
  }

  const double group = ControlGroupMemoryLimit("/proc/self/cgroup", "/proc/self/mountinfo", "");
  if (group > 0 && group < least.bytes) least = {group, "the control group's memory limit"};
  return least;
}
