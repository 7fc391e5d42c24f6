// The kernels compute in single precision, as the CPU solver does: many
// devices run double precision at a small fraction of the float rate, and a
// double literal or a promotion through a double constant slips in easily.
// The one double computation of the modules is the source medium factor
// (sqrt(mu_r / eps_r) and sqrt(eps_r * mu_r) of a source node's base), which
// the CPU solver makes in double too: the kernels must give its bits.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "kernelnames.h"
#include "standinsession.h"

namespace {

// The double-precision instructions of each kernel of a PTX module, and the
// double constants they use.
struct doubleuse {
  int instructions = 0;
  std::set<std::string> constants;
};

std::map<std::string, doubleuse> DoubleUseByKernel(const std::string& path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  static const std::regex entry(R"(\.entry\s+([A-Za-z_$][\w$]*)\s*\()");
  static const std::regex constant(R"(0d[0-9A-Fa-f]{16})");
  std::map<std::string, doubleuse> uses;
  std::string kernel, line;
  while (std::getline(file, line)) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) {
      kernel = m[1].str();
      uses[kernel];
      continue;
    }
    if (kernel.empty() || line.find(".f64") == std::string::npos || line.find(".reg") != std::string::npos) continue;
    doubleuse& u = uses[kernel];
    ++u.instructions;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), constant); it != std::sregex_iterator(); ++it)
      u.constants.insert(it->str());
  }
  return uses;
}

TEST(PtxPrecision, OnlyTheSourceMediumOfTheUpdateKernelsComputesInDouble) {
  // eps0 and mu0 as floats widened, 0, 1, -1 and the 1e-6 within which a
  // medium counts as vacuum.
  const std::set<std::string> medium = {"0d3DA3787700000000", "0d3EB5153700000000", "0d0000000000000000",
                                        "0d3FF0000000000000", "0dBFF0000000000000", "0d3EB0C6F7A0B5ED8D"};
  for (int dims : {2, 3}) {
    SCOPED_TRACE(ModulePath(dims));
    const std::map<std::string, doubleuse> uses = DoubleUseByKernel(ModulePath(dims));
    ASSERT_FALSE(uses.empty());
    for (const auto& [kernel, use] : uses) {
      SCOPED_TRACE(kernel);
      const bool update = kernel == kernelname::kRunIterationHfromE || kernel == kernelname::kRunIterationEfromH;
      if (!update) {
        EXPECT_EQ(use.instructions, 0) << "draw and measurement kernels compute in single precision";
        continue;
      }
      for (const std::string& c : use.constants) EXPECT_TRUE(medium.count(c)) << "a double constant " << c;
    }
  }
}

}  // namespace
