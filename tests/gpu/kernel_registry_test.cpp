// The host kernel table and the entries of the PTX modules name the same
// kernels, in both modules: a kernel added on one side only is caught here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "hostkernels.h"
#include "standinsession.h"

namespace {

std::set<std::string> PtxEntries(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  const std::string ptx = text.str();
  static const std::regex entry(R"(\.entry\s+([A-Za-z_$][\w$]*)\s*\()");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(ptx.begin(), ptx.end(), entry); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

TEST(KernelRegistry, HostTableAndBothPtxModulesNameTheSameKernels) {
  size_t count = 0;
  const hostkernel* table = SimulationHostKernels(&count);
  std::set<std::string> host;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(host.insert(table[i].name).second) << "listed twice: " << table[i].name;
    EXPECT_NE(table[i].invoke, nullptr) << table[i].name;
  }
  // The traced forms, which the stand-in runs when it counts warp segments.
  const hostkernel* traced = TracedSimulationHostKernels(&count);
  std::set<std::string> tracednames;
  for (size_t i = 0; i < count; ++i) {
    tracednames.insert(traced[i].name);
    EXPECT_NE(traced[i].invoke, nullptr) << traced[i].name;
  }
  EXPECT_EQ(tracednames, host);
  for (int dims : {2, 3}) {
    SCOPED_TRACE(ModulePath(dims));
    const std::set<std::string> ptx = PtxEntries(ModulePath(dims));
    EXPECT_FALSE(ptx.empty());
    EXPECT_EQ(ptx, host);
  }
}

}  // namespace
