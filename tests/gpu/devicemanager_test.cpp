// The device manager and its module registry over the stand-in driver.
#include <gtest/gtest.h>

#include <string>

#include "devicemanager.h"
#include "kernelnames.h"
#include "standincontrol.h"
#include "standinsession.h"
#include "tempdir.h"

namespace {

// A manager whose CUDA start ran as the first simulation start runs it.
bool Start(devicemanager& m) {
  m.cudastarted = 1;
  const bool found = m.InitDevices();
  m.AllocateContexts();
  return m.CreateGlContext() && found;
}

TEST(DeviceManager, StartsOnDeviceZeroAndReportsIt) {
  standin::devicesetup two;
  two.count = 2;
  two.name = "first";
  two.totalmemory = size_t{3} << 30;
  standin::Reset(two);
  {
    devicemanager m;
    EXPECT_EQ(m.CurrentContext(), nullptr);
    ASSERT_TRUE(Start(m));
    EXPECT_EQ(m.ndevices, 2);
    EXPECT_EQ(m.chosen, 0);
    ASSERT_NE(m.CurrentContext(), nullptr);
    // Current on no thread after the start: pushing it is what makes it so.
    EXPECT_EQ(cuCtxSynchronize(), CUDA_ERROR_INVALID_CONTEXT);
    {
      const contextpush push(m);
      EXPECT_TRUE(push);
      EXPECT_EQ(cuCtxSynchronize(), CUDA_SUCCESS);
    }
    EXPECT_EQ(cuCtxSynchronize(), CUDA_ERROR_INVALID_CONTEXT);

    int32_t major = -1, minor = -1;
    kstring name;
    uint64_t memory = 0;
    m.ReportDevice(&major, &minor, &name, &memory);
    EXPECT_STREQ(name.c_str(), "first");  // device 0, not device 1
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(memory, uint64_t{3} << 30);
    // A failing query leaves its output alone; outputs are optional.
    standin::InjectFailure("cuDeviceGetName", 0, CUDA_ERROR_UNKNOWN);
    m.ReportDevice(nullptr, nullptr, &name, nullptr);
    EXPECT_STREQ(name.c_str(), "first");
    EXPECT_EQ(standin::LiveContexts(), 1u);
  }
  EXPECT_EQ(standin::LiveContexts(), 0u);  // the destructor released the device
}

TEST(DeviceManager, FailuresLeaveNoContext) {
  struct failurecase {
    const char* call;
    bool initialised;
  };
  const failurecase cases[] = {{"cuInit", false}, {"cuDeviceGetCount", false}, {"cuDeviceGet", false},
                               {"cuGLCtxCreate", true}};
  for (const failurecase& c : cases) {
    SCOPED_TRACE(c.call);
    standin::Reset();
    standin::InjectFailure(c.call, 0, CUDA_ERROR_UNKNOWN);
    devicemanager m;
    EXPECT_FALSE(Start(m));
    EXPECT_EQ(m.initialised, c.initialised ? 1 : 0);
    EXPECT_EQ(m.CurrentContext(), nullptr);
    const contextpush push(m);
    EXPECT_FALSE(push);  // nothing to push: the run's first device work fails
    EXPECT_EQ(standin::LiveContexts(), 0u);
  }
  standin::Reset();
  devicemanager none;
  EXPECT_FALSE(none.CreateGlContext());  // no slot, not initialised
}

TEST(DeviceManager, ModuleRegistryLoadsLooksUpAndReloads) {
  standin::Reset();
  tempdir dir;
  devicemanager m;
  ASSERT_TRUE(Start(m));
  const contextpush push(m);
  gpumodule& entry = m.GetModule("simulation");
  EXPECT_EQ(&m.GetModule("simulation"), &entry);
  EXPECT_EQ(m.modules.size(), 1u);
  EXPECT_EQ(entry.state, gpumodule::kNotLoaded);

  uint8_t found = 9;
  EXPECT_FALSE(entry.Load(dir.File("absent.ptx").c_str()));
  EXPECT_EQ(entry.state, gpumodule::kNotLoaded);
  EXPECT_EQ(entry.GetFunction(kernelname::kRunIterationHfromE, &found), nullptr);
  EXPECT_EQ(found, 0);

  ASSERT_TRUE(entry.Load(ModulePath(ORVANE_DIMS).c_str()));
  EXPECT_EQ(entry.state, gpumodule::kLoaded);
  EXPECT_NE(entry.GetFunction(kernelname::kRunIterationHfromE, &found), nullptr);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(entry.GetFunction("_Z7missingv", &found), nullptr);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(entry.functions.size(), 1u);  // the missing kernel added nothing

  // A second load starts from an empty function map.
  ASSERT_TRUE(entry.Load(ModulePath(ORVANE_DIMS).c_str()));
  EXPECT_TRUE(entry.functions.empty());
  // A failed load leaves the entry not loaded, its old module unloaded.
  EXPECT_FALSE(entry.Load(dir.File("absent.ptx").c_str()));
  EXPECT_EQ(entry.state, gpumodule::kNotLoaded);
}

}  // namespace
