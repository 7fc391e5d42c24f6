// The memory a grid may take is the least of the machine's memory, the
// address-space limit and the control group's limit, and a compilation that
// fails gives its memory back at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compilerrun.h"
#include "memorylimits.h"
#include "modelrun.h"
#include "tempdir.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC marks AddressSanitizer builds with __SANITIZE_ADDRESS__, and Clang reports them through
// __has_feature. In those builds freed memory is held back, so the resident-size check at the end
// of the file cannot pass.
#define ORVANE_ALLOCATOR_KEEPS_FREED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ALLOCATOR_KEEPS_FREED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

// One file to create under the fake root. Its absolute path is made relative with a "." prefix so
// that it lands inside the temporary folder.
struct groupfile {
  const char* path;  // under the fake root
  const char* value;
};

// One case: the contents of both proc files, the limit files to create, and the expected limit in
// bytes, where 0 means no limit.
struct groupcase {
  const char* what;
  const char* cgroup;     // /proc/self/cgroup
  std::string mountinfo;  // /proc/self/mountinfo
  std::vector<groupfile> files;
  double expected;        // 0: no limit
};

// One cgroup2 mount whose root "/" sits at /sys/fs/cgroup, so a group path such as /user/app is
// joined under it.
constexpr const char* kV2Mount = "41 31 0:38 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n";
// The memory and cpu controllers are mounted apart. A case puts 1000 in the cpu hierarchy and
// still expects 2147483648, so only the memory controller's files may be read.
constexpr const char* kV1Mount =
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

}  // namespace

TEST(MemoryBudget, ControlGroupLimitIsTheLeastOfTheGroupAndItsParents) {
  // Worked case: with "0::/user/app", app's "max" and user's 1073741824 give 1073741824. In v1,
  // 9223372036854771712 gives 0, as no limit.
  const groupcase cases[] = {
      {"v2, a limit above the process's own group",
       "0::/user/app\n",
       kV2Mount,
       {{"/sys/fs/cgroup/user/app/memory.max", "max\n"}, {"/sys/fs/cgroup/user/memory.max", "1073741824\n"}},
       1073741824.0},
      {"v2, the group's own limit below its parent's",
       "0::/user/app\n",
       kV2Mount,
       {{"/sys/fs/cgroup/user/app/memory.max", "536870912\n"}, {"/sys/fs/cgroup/user/memory.max", "1073741824\n"}},
       536870912.0},
      {"v2, no limit anywhere", "0::/user/app\n", kV2Mount, {{"/sys/fs/cgroup/user/app/memory.max", "max\n"}}, 0},
      {"v1, the memory controller's limit",
       "4:memory:/box\n3:cpu:/box\n",
       kV1Mount,
       {{"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "2147483648\n"},
        {"/sys/fs/cgroup/cpu/box/memory.limit_in_bytes", "1000\n"}},
       2147483648.0},
      {"v1, the value that means no limit",
       "4:memory:/box\n",
       kV1Mount,
       {{"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"}},
       0},
      {"v1 and v2 together: the least",
       "4:memory:/box\n0::/svc\n",
       std::string(kV1Mount) + kV2Mount,
       {{"/sys/fs/cgroup/memory/box/memory.limit_in_bytes", "3000000000\n"},
        {"/sys/fs/cgroup/svc/memory.max", "2000000000\n"}},
       2000000000.0},
      {"a mount that shows the group itself at its top (a container)",
       "0::/docker/c1\n",
       "41 31 0:38 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {{"/sys/fs/cgroup/memory.max", "805306368\n"}},
       805306368.0},
      {"no control group mount", "0::/user\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", {}, 0},
  };
  // Each case gets a fresh root, so no case's limit files are seen by the next.
  for (const groupcase& c : cases) {
    SCOPED_TRACE(c.what);
    tempdir root;
    tempdir::WriteAll(root.File("cgroup"), c.cgroup);
    tempdir::WriteAll(root.File("mountinfo"), c.mountinfo);
    for (const groupfile& f : c.files) {
      // Joining an absolute path with / would drop the root and write into the real /sys. The "."
      // prefix prevents that.
      const fs::path file = root.path / (std::string(".") + f.path);
      fs::create_directories(file.parent_path());
      tempdir::WriteAll(file.string(), f.value);
    }
    // Both proc files and the sysfs root are passed in, so nothing is read from the machine
    // itself.
    EXPECT_EQ(ControlGroupMemoryLimit(root.File("cgroup"), root.File("mountinfo"), root.path.string()), c.expected);
  }
}

TEST(MemoryBudget, TheProcessLimitIsNeverAboveThePhysicalMemory) {
  const memorylimit limit = ProcessMemoryLimit();
  EXPECT_GT(limit.bytes, 0);
  // Physical memory is page count times page size, which bounds the limit whatever the
  // address-space and group limits are.
  EXPECT_LE(limit.bytes, static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE)));
}

namespace {

// Resident bytes of this process now.
double ResidentBytes() {
  // The second field of statm is the resident page count. If the file cannot be opened or parsed,
  // resident stays 0 and so does the answer.
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
}

}  // namespace

// A large grid, then a description that ends inside $$materials: the node
// planes (some 135 MB, every node written) are not kept until the next
// compilation.
TEST(MemoryBudget, AFailedCompilationGivesItsMemoryBack) {
#if defined(ORVANE_ALLOCATOR_KEEPS_FREED)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine";
#endif
  compilerrun run;
  // The text is cut before "$$geometry", so the file ends inside $$materials after the large grid
  // has been set up.
  const std::string box = BoxDescription(ORVANE_DIMS == 3 ? 204 : 2900, 2);
  run.Write("large.txt", box.substr(0, box.find("$$geometry")));
  const double before = ResidentBytes();
  EXPECT_FALSE(run.Compile("large.txt"));
  ASSERT_NE(run.Log().find("error : premature end of file"), std::string::npos) << run.Log();
  // A null node pointer shows the planes were released inside the failing compilation.
  EXPECT_EQ(run.model.grid.nodes, nullptr);
  // The 64 MB slack is under half the node planes' size, so planes still held would exceed it.
  EXPECT_LT(ResidentBytes(), before + 64e6) << "resident before: " << before;
}
