// Device memory kept apart from host memory: a table left on the host, which
// a device would fault on and the stand-in would read quietly, is refused by
// the check every stand-in launch makes, which names it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compilerrun.h"
#include "devicegrid.h"
#include "devicereach.h"
#include "everytablegrid.h"
#include "kernelnames.h"
#include "standincontrol.h"
#include "standinsession.h"
#include "updatelaunch.h"

namespace {

template <class T>
T Read(const void* device) {
  T value{};
  EXPECT_EQ(cuMemcpyDtoH(&value, reinterpret_cast<CUdeviceptr>(device), sizeof value), CUDA_SUCCESS);
  return value;
}

template <class T>
void Write(const void* device, const T& value) {
  EXPECT_EQ(cuMemcpyHtoD(reinterpret_cast<CUdeviceptr>(device), &value, sizeof value), CUDA_SUCCESS);
}

std::string Stray(const devicegrid& device, bool nodes = true) {
  const standin::devicememory memory = standin::DeviceMemory();
  return StrayDevicePointer(reinterpret_cast<const simgrid*>(device.record),
                            [&](const void* p, size_t bytes) { return memory.Holds(p, bytes); }, nodes);
}

// Points one pointer of the uploaded grid `device` at host memory of the
// compiled `grid`, as an upload that forgot to move that table would.
using leavehost = std::function<void(const simgrid& grid, const devicegrid& device)>;

TEST(DeviceReach, ATableLeftOnTheHostIsRefusedByName) {
  compilerrun files;
  files.Write("case.txt", kEveryTableDescription);
  ASSERT_TRUE(files.Compile("case.txt")) << files.Log();
  const simgrid& grid = files.model.grid;
  ASSERT_GT(grid.nsources, 0);
  ASSERT_GT(grid.npmls, 0);
  ASSERT_GT(grid.narbitrary, 0);
  std::vector<float> hostplane(static_cast<size_t>(PlaneNodeCount(grid)) * 3);
  const int32_t last = grid.nnodesz - 1;  // the last plane (the only one in 2D)
  const std::string plane = "[" + std::to_string(last) + "]";

  struct row {
    std::string stray;
    bool nodes;  // found only by the walk over every node
    leavehost leave;
  };
  const row rows[] = {
      {"", false, [](const simgrid&, const devicegrid&) {}},
      {"simgrid.sources[0].samples", false,
       [](const simgrid& g, const devicegrid& d) {
         simsource s = Read<simsource>(d.image.sources);
         s.samples = g.sources[0].samples;
         Write(d.image.sources, s);
       }},
      {"simgrid.materials", false,
       [](const simgrid& g, const devicegrid& d) {
         simgrid record = d.image;
         record.materials = g.materials;
         Write(reinterpret_cast<const void*>(d.record), record);
       }},
      {"simgrid.pmls[0].splitfields[0]", false,
       [](const simgrid& g, const devicegrid& d) {
         const simpml p = Read<simpml>(d.image.pmls);
         Write(p.splitfields, g.pmls[0].splitfields[0]);
       }},
      {"simgrid.arbitrary[0].chunks[0]", false,
       [](const simgrid& g, const devicegrid& d) {
         const simarbitrarymaterial m = Read<simarbitrarymaterial>(d.image.arbitrary);
         Write(m.chunks, g.arbitrary[0].chunks[0]);
       }},
      {"simgrid.efield" + plane, false,
       [&](const simgrid&, const devicegrid& d) { Write(d.image.efield + last, hostplane.data()); }},
      {"simgrid.nodecodes" + plane, false,
       [&](const simgrid&, const devicegrid& d) {
         Write(d.image.nodecodes + last, reinterpret_cast<int32_t*>(hostplane.data()));
       }},
      {"simgrid.nodes" + plane + "[5].data", true,
       [&](const simgrid& g, const devicegrid& d) {
         gridnode* nodes = Read<gridnode*>(d.image.nodes + last);
         gridnode node = Read<gridnode>(nodes + 5);
         node.data = g.materials;
         Write(nodes + 5, node);
       }},
  };
  standinsession session;
  for (const row& r : rows) {
    SCOPED_TRACE(r.stray);
    devicegrid device;
    std::string failure;
    ASSERT_TRUE(UploadGridToDevice(grid, device, failure)) << failure;
    EXPECT_EQ(Stray(device), "");
    r.leave(grid, device);
    EXPECT_EQ(Stray(device), r.stray);
    if (r.nodes) {
      EXPECT_EQ(Stray(device, false), "");
    }
    EXPECT_TRUE(FreeDeviceGrid(device));
  }
}

TEST(DeviceReach, ALaunchThatWouldReadHostMemoryEndsTheProgramNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  compilerrun files;
  files.Write("case.txt", kEveryTableDescription);
  ASSERT_TRUE(files.Compile("case.txt")) << files.Log();
  const simgrid& grid = files.model.grid;
  standinsession session;
  ASSERT_TRUE(session.LoadModule());
  CUfunction step = session.Function(kernelname::kRunIterationEfromH);
  CUfunction draw = session.Function(kernelname::kDraw[3]);
  devicegrid device;
  std::string failure;
  ASSERT_TRUE(UploadGridToDevice(grid, device, failure)) << failure;
  EXPECT_EQ(LaunchUpdate(step, device, 0.0f), CUDA_SUCCESS);  // the intact grid runs

  // Pixels in host memory instead of a mapped buffer or a device block.
  std::vector<uint32_t> hostpixels(static_cast<size_t>(PlaneNodeCount(grid)));
  EXPECT_DEATH(LaunchDraw(draw, device, reinterpret_cast<CUdeviceptr>(hostpixels.data()), 0),
               "kernel _Z10DrawEFieldPK7simgridPji would reach host memory through the pixel argument");

  // The pulse table left on the host.
  simsource s = Read<simsource>(device.image.sources);
  s.samples = grid.sources[0].samples;
  Write(device.image.sources, s);
  EXPECT_DEATH(LaunchUpdate(step, device, 0.0f), "would reach host memory through simgrid.sources\\[0\\].samples");
  EXPECT_TRUE(FreeDeviceGrid(device));
}

}  // namespace
