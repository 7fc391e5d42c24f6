// The program's start-up banner and the start-up file rule of its command line.
#include "programstart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies each line's text into a std::string so that whole banners compare with EXPECT_EQ and
// print readably when they differ.
std::vector<std::string> Texts(const std::vector<kstring>& lines) {
  std::vector<std::string> out;
  for (const kstring& l : lines) out.emplace_back(l.data);
  return out;
}

// The expected banners show the order: version line, dimensionality ("2D only" for 2), "using
// CUDA" only when the flag is set, any extra lines, then the closing prompt.
TEST(ProgramStart, BannerNamesTheDimensionalityAndTheBackEnd) {
  using texts = std::vector<std::string>;
  EXPECT_EQ(Texts(BannerLines(3, false)), (texts{"} running Orvane v 0.5 on k engine v 0.1", "} simulation is 3D",
                                                 "} Click under this text to begin"}));
  EXPECT_EQ(Texts(BannerLines(2, true)),
            (texts{"} running Orvane v 0.5 on k engine v 0.1", "} simulation is 2D only", "} using CUDA",
                   "} Click under this text to begin"}));
  EXPECT_EQ(Texts(BannerLines(3, true, {kstring("} device: A"), kstring("} more")})),
            (texts{"} running Orvane v 0.5 on k engine v 0.1", "} simulation is 3D", "} using CUDA", "} device: A",
                   "} more", "} Click under this text to begin"}));
}

TEST(ProgramStart, TheFirstTextOrScriptArgumentRunsQuoted) {
  struct row {
    std::vector<const char*> argv;
    bool found;
    const char* line;
    bool problem;
  };
  // A name is wrapped in double quotes unless it holds one, then in single quotes; a name holding
  // both kinds finds it but yields an empty line and a problem.
  const row rows[] = {
      {{"orvane2d_cpu"}, false, "", false},
      {{"orvane2d_cpu", "a.txt", "b.ksf"}, true, "k execute \"a.txt\"", false},
      {{"orvane2d_cpu", "x", "run.ksf", "a.txt"}, true, "k execute \"run.ksf\"", false},
      {{"/opt/o.txtdir/orvane2d_cpu", "a.txt"}, true, "k execute \"/opt/o.txtdir/orvane2d_cpu\"", false},
      {{"p", "my k exit file.txt"}, true, "k execute \"my k exit file.txt\"", false},
      {{"p", "say \"hi\".txt"}, true, "k execute 'say \"hi\".txt'", false},
      {{"p", "it's.txt"}, true, "k execute \"it's.txt\"", false},
      {{"p", "both'\".txt"}, true, "", true},
  };
  for (const row& r : rows) {
    // Both outputs start as "stale", so every row also checks that the call overwrites them,
    // clearing them when nothing is found.
    kstring line("stale");
    kstring problem("stale");
    EXPECT_EQ(StartupScriptLine(static_cast<int>(r.argv.size()), r.argv.data(), line, problem), r.found);
    EXPECT_EQ(std::string(line.data), r.line);
    EXPECT_EQ(problem.length != 0, r.problem);
    // Whatever the name, the console reads it back as the one word after "execute".
    if (r.found && !r.problem) {
      const std::vector<kstring> words = kstring::Tokenize(line);
      ASSERT_EQ(words.size(), 3u) << r.line;
      const std::string quoted(r.line);
      // Offset 10 is the quote after "k execute ", so wrapping the third token in that quote must
      // rebuild the line, e.g. "my k exit file.txt" as one word.
      EXPECT_EQ("k execute " + quoted.substr(10, 1) + words[2].data + quoted.substr(10, 1), quoted);
    }
  }
}

}  // namespace
