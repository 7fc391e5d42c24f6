// The driver choice of the GPU programs: the vendor's library with a device,
// the stand-in without one, and a clear refusal of a library that lacks an
// entry point. The fake libraries stand for the vendor's (fakecudadriver.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cudadriver.h"
#include "driverchoice.h"
#include "standincontrol.h"

namespace {

// Sets environment variables for one case and restores them after.
class environment {
public:
  // Records the earlier value, or that there was none, before overwriting it, so the destructor
  // can put it back.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved.push_back({name, old != nullptr, old ? old : ""});
    setenv(name, value, 1);
  }
  ~environment() {
    // Restores in reverse order, so a name set twice ends at its value from before the first Set.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
  }

private:
  struct entry {
    std::string name;
    // Tells a variable that was unset apart from one set to an empty string, so the destructor can
    // unset it again.
    bool had;
    std::string value;
  };
  std::vector<entry> saved;
};

using cudadriver::choice;

// Each row names a library path and environment, chooses a driver, and checks the kind of choice,
// the text it gives and which entry points then take the calls.
TEST(DriverChoice, TheLibraryWithADeviceElseTheStandinElseARefusal) {
  struct row {
    const char* what;
    // A null path makes ChooseDriver take the library from ORVANE_CUDA_LIBRARY, as the environment
    // row shows.
    const char* library;  // null: the one ORVANE_CUDA_LIBRARY names
    std::vector<std::pair<const char*, const char*>> env;
    choice::kind which;
    const char* says;  // part of the reason, or of the device name
  };
  const row rows[] = {
      {"no library", "/nonexistent/folder/libcuda.so.1", {}, choice::Standin, "libcuda.so.1 not found"},
      {"a device", ORVANE_FAKE_DRIVER, {}, choice::Library, "Fake test device"},
      {"named by the environment", nullptr, {{"ORVANE_CUDA_LIBRARY", ORVANE_FAKE_DRIVER}}, choice::Library,
       "Fake test device"},
      {"no device", ORVANE_FAKE_DRIVER, {{"FAKE_CUDA_DEVICES", "0"}}, choice::Standin, "no CUDA device"},
      {"cuInit fails", ORVANE_FAKE_DRIVER, {{"FAKE_CUDA_INIT_ERROR", "100"}}, choice::Standin,
       "cuInit error 100"},
      {"forced", ORVANE_FAKE_DRIVER, {{"ORVANE_STANDIN", "1"}}, choice::Standin, "ORVANE_STANDIN=1"},
      {"not forced by 0", ORVANE_FAKE_DRIVER, {{"ORVANE_STANDIN", "0"}}, choice::Library, "Fake test device"},
      {"an entry point missing", ORVANE_FAKE_DRIVER_LACKING, {}, choice::Refused, "cuGraphicsUnmapResources"},
      {"contexts made by cuCtxCreate_v2", ORVANE_FAKE_DRIVER_PLAIN_CONTEXTS, {}, choice::Library,
       "Fake test device"},
      {"forced past a lacking library", ORVANE_FAKE_DRIVER_LACKING, {{"ORVANE_STANDIN", "1"}}, choice::Standin,
       "ORVANE_STANDIN=1"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    environment env;
    env.Set("ORVANE_STANDIN", "");
    for (const auto& [name, value] : r.env) env.Set(name, value);
    const choice chosen = cudadriver::ChooseDriver(r.library);
    EXPECT_EQ(chosen.which, r.which);
    const std::string& told = r.which == choice::Library ? chosen.devicename : chosen.reason;
    EXPECT_NE(told.find(r.says), std::string::npos) << told;
    EXPECT_NE(cudadriver::DriverText(chosen).find(r.says), std::string::npos) << cudadriver::DriverText(chosen);
    // Only a chosen library takes the calls: the fake refuses context work,
    // the stand-in allows it once initialised.
    const bool library = r.which == choice::Library;
    EXPECT_EQ(cudadriver::active == &standin::entrypoints, !library);
    if (library) {
      CUdeviceptr p = 0;
      EXPECT_EQ(cuMemAlloc(&p, 16), CUDA_ERROR_NOT_SUPPORTED);
      char name[64] = "";
      EXPECT_EQ(cuDeviceGetName(name, sizeof name, 0), CUDA_SUCCESS);
      EXPECT_EQ(std::string(name), "Fake test device");
    }
    cudadriver::UseStandin();
  }
}

TEST(DriverChoice, TheBannerSaysWhichDriverRunsInLinesTheConsoleShows) {
  environment env;
  env.Set("ORVANE_STANDIN", "");
  using lines = std::vector<std::string>;
  // Each banner line begins with "} "; a library choice gives one line naming the device.
  EXPECT_EQ(cudadriver::DriverLines(cudadriver::ChooseDriver(ORVANE_FAKE_DRIVER)), lines{"} device: Fake test device"});
  EXPECT_EQ(cudadriver::DriverLines(cudadriver::ChooseDriver("/nonexistent/libcuda.so.1")),
            (lines{"} running on the host stand-in", "} (/nonexistent/libcuda.so.1 not found)"}));
  const choice refused = cudadriver::ChooseDriver(ORVANE_FAKE_DRIVER_LACKING);
  EXPECT_EQ(cudadriver::DriverLines(refused),
            (lines{"} The CUDA driver library", std::string("} ") + ORVANE_FAKE_DRIVER_LACKING,
                   "} lacks cuGraphicsUnmapResources:", "} Orvane cannot run on it and ends."}));
  // DriverText joins the refusal's lines without their prefixes into one sentence.
  EXPECT_EQ(cudadriver::DriverText(refused), std::string("The CUDA driver library ") + ORVANE_FAKE_DRIVER_LACKING +
                                                 " lacks cuGraphicsUnmapResources: Orvane cannot run on it and ends.");
  EXPECT_EQ(cudadriver::active, &standin::entrypoints);
}

TEST(DriverChoice, TheStandinRunsWhenNothingWasChosen) {
  // Tests and harnesses that make no choice reach the stand-in.
  EXPECT_EQ(cudadriver::active, &standin::entrypoints);
  standin::Reset();
  EXPECT_EQ(cuInit(0), CUDA_SUCCESS);
  char name[128] = "";
  EXPECT_EQ(cuDeviceGetName(name, sizeof name, 0), CUDA_SUCCESS);
  EXPECT_EQ(std::string(name), standin::devicesetup().name);
  // A second reset keeps this test's driver state out of later tests.
  standin::Reset();
}

}  // namespace
