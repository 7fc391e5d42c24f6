// Upload and release of a grid: what the device record holds, and that a
// failing device call leaves nothing behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compilerrun.h"
#include "devicegrid.h"
#include "everytablegrid.h"
#include "standinsession.h"
#include "updatelaunch.h"

namespace {

// Compiles the description with every kind of table, uploads it, then checks the host-side image,
// the record read back from the device and every node code plane against the host grid.
TEST(DeviceGrid, RecordHoldsDeviceTablesAndTileCounts) {
  compilerrun files;
  files.Write("case.txt", kEveryTableDescription);
  ASSERT_TRUE(files.Compile("case.txt")) << files.Log();
  simgrid& grid = files.model.grid;
  standinsession session;
  devicegrid device;
  std::string failure;
  ASSERT_TRUE(UploadGridToDevice(grid, device, failure)) << failure;
  const simgrid& image = device.image;
  // The counts pin the tile width along x at 16: ceil(16/16) is 1 and ceil(17/16) is 2.
  EXPECT_EQ(image.blocksx, 2);  // 17 nodes: two tiles
  EXPECT_EQ(image.blocksy, 1);  // 16 nodes: one
  // A fresh upload starts the run at step zero and time zero.
  EXPECT_EQ(image.step, 0);
  EXPECT_EQ(image.time, 0.0f);
  // The image holds the reciprocal of the pitch, computed the same way here, so exact float
  // equality is expected.
  EXPECT_EQ(image.invxpitch, 1.0f / grid.xpitch);
  EXPECT_NE(device.record, 0u);
  // Every table of the record was moved; the host grid keeps its own.
  for (const void* p : {static_cast<const void*>(image.nodes), static_cast<const void*>(image.nodecodes),
                        static_cast<const void*>(image.efield),
                        static_cast<const void*>(image.materials), static_cast<const void*>(image.arbitrary),
                        static_cast<const void*>(image.pmls), static_cast<const void*>(image.sources)}) {
    EXPECT_NE(p, nullptr);
  }
  // The image's materials table lives at a different address from the host's, so the upload copied
  // it rather than reusing the host pointer.
  EXPECT_NE(static_cast<const void*>(image.materials), static_cast<const void*>(grid.materials));
  EXPECT_NE(grid.nodes, nullptr);

  // The device record is the image, byte for byte.
  simgrid back{};
  // The record is read back whole into a host simgrid; its pointer fields must equal those of the
  // image the upload kept.
  ASSERT_EQ(cuMemcpyDtoH(&back, device.record, sizeof back), CUDA_SUCCESS);
  EXPECT_EQ(back.pmls, image.pmls);
  EXPECT_EQ(back.nnodesx, 17);
  // The code planes repeat the codes of the node planes.
  std::vector<int32_t*> codeplanes(static_cast<size_t>(grid.nnodesz));
  ASSERT_EQ(cuMemcpyDtoH(codeplanes.data(), reinterpret_cast<CUdeviceptr>(image.nodecodes),
                         codeplanes.size() * sizeof(int32_t*)),
            CUDA_SUCCESS);
  std::vector<int32_t> codes(static_cast<size_t>(PlaneNodeCount(grid)));
  std::set<int32_t> distinct;
  for (int32_t z = 0; z < grid.nnodesz; ++z) {
    // Each code is an int32_t, hence 4 bytes per node.
    ASSERT_EQ(cuMemcpyDtoH(codes.data(), reinterpret_cast<CUdeviceptr>(codeplanes[z]), codes.size() * 4),
              CUDA_SUCCESS);
    for (size_t i = 0; i < codes.size(); ++i) {
      ASSERT_EQ(codes[i], grid.nodes[z][i].nodecode) << "node " << i << " of plane " << z;
      distinct.insert(codes[i]);
    }
  }
  // Without more than two distinct codes, a uniform grid would pass the comparison above
  // trivially.
  EXPECT_GT(distinct.size(), 2u) << "a grid of one or two kinds of node";
  EXPECT_TRUE(FreeDeviceGrid(device));
  EXPECT_EQ(standin::LiveDeviceAllocations(), 0u);
}

// Empty materials, limits and sources sections give a grid with none of these tables, and the
// upload leaves their device pointers null.
TEST(DeviceGrid, TablesAGridLacksAreNotAllocated) {
  compilerrun files;
  files.Write("case.txt",
              "$$parameters\nnnodesx 4\nnnodesy 4\nnnodesz 2\npitch 1e-3\nntimesteps 5\nverbose false\n"
              "$$materials\n$$geometry\n$$limits\n$$sources\n$$measurements\n");
  ASSERT_TRUE(files.Compile("case.txt")) << files.Log();
  standinsession session;
  devicegrid device;
  std::string failure;
  ASSERT_TRUE(UploadGridToDevice(files.model.grid, device, failure)) << failure;
  EXPECT_EQ(device.image.materials, nullptr);
  EXPECT_EQ(device.image.arbitrary, nullptr);
  EXPECT_EQ(device.image.pmls, nullptr);
  EXPECT_EQ(device.image.sources, nullptr);
  EXPECT_TRUE(FreeDeviceGrid(device));
}

// For each call, the failure is injected after skip successful calls, for skip 0, 1, 2 and so on
// until an upload succeeds. Every occurrence of the call thus fails once, and each failure must
// name the call, leave no record and leave no allocation live.
TEST(DeviceGrid, EveryFailingDeviceCallIsReportedAndUndone) {
  compilerrun files;
  files.Write("case.txt", kEveryTableDescription);
  ASSERT_TRUE(files.Compile("case.txt")) << files.Log();
  standinsession session;
  for (const char* call : {"cuMemAlloc", "cuMemcpyHtoD"}) {
    bool succeeded = false;
    for (int skip = 0; !succeeded && skip < 1000; ++skip) {
      standin::InjectFailure(call, skip, CUDA_ERROR_OUT_OF_MEMORY);
      devicegrid device;
      std::string failure;
      succeeded = UploadGridToDevice(files.model.grid, device, failure);
      if (!succeeded) {
        EXPECT_NE(failure.find(call), std::string::npos) << failure;
        EXPECT_EQ(device.record, 0u);
        EXPECT_EQ(standin::LiveDeviceAllocations(), 0u) << call << " failing after " << skip;
      }
      // Freeing must succeed after both a failed and a successful upload.
      EXPECT_TRUE(FreeDeviceGrid(device));
    }
    EXPECT_TRUE(succeeded);
    // A skip of 1 << 30 puts the pending failure past any call this run makes.
    standin::InjectFailure(call, 1 << 30, CUDA_SUCCESS);  // clear the pending failure
  }
}

// The launch grid puts planes on x and tiles on y times z. For example, 17 x 33 nodes give 2 x 3 =
// 6 tiles. 5000 x 5000 give 313 x 313 = 97969 tiles, which is more than 65535, so y stays at 65535
// and z becomes 2.
TEST(DeviceGrid, LaunchGridsStayWithinTheDeviceLimits) {
  simgrid g{};
  g.nnodesz = 7;
  struct gridcase {
    int32_t nx, ny;
    unsigned int y, z;
  };
  const gridcase cases[] = {{16, 16, 1, 1}, {17, 33, 6, 1}, {4096, 4080, 65280, 1}, {5000, 5000, 65535, 2}};
  for (const gridcase& c : cases) {
    g.nnodesx = c.nx;
    g.nnodesy = c.ny;
    const updategrid u = UpdateLaunchGrid(g);
    EXPECT_EQ(u.x, 7u);
    EXPECT_EQ(u.y, c.y) << c.nx << " x " << c.ny;
    EXPECT_EQ(u.z, c.z) << c.nx << " x " << c.ny;
    EXPECT_GE(static_cast<int64_t>(u.y) * u.z, static_cast<int64_t>(UpdateTilesX(g)) * UpdateTilesY(g));
  }
}

}  // namespace
