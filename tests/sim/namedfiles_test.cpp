// Files a user names that are not regular files, or not what they claim:
// a description, a colour-scale file or a picture that is a FIFO, a device
// or a folder is refused with what it is, never read (a FIFO would block
// the open, /dev/zero never ends); a description line has a length bound;
// a picture whose header states more than its file holds is refused before
// it is decoded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compilerrun.h"
#include "modelrun.h"

namespace {

// A small description that compiles, with `parameters` and `geometry` lines
// added to their sections.
std::string Description(const std::string& parameters, const std::string& geometry = "") {
  return "$$parameters\nnnodesx 8\nnnodesy 6\nnnodesz " + std::string(ORVANE_DIMS == 3 ? "2" : "1") +
         "\npitch 1e-3\nntimesteps 2\n" + parameters +
         "$$materials\nmaterial air 1 0 1 0 FFFFFF\n$$geometry\nparallelogram air\n" + geometry +
         "$$limits\n$$sources\n$$measurements\n";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct otherkind {
  const char* name;  // as named to the compiler; made in the working folder when `make` is set
  void (*make)(const std::string& path);
  const char* kind;
};

const std::vector<otherkind>& OtherKinds() {
  static const std::vector<otherkind> kinds = {
      {"pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "a FIFO (named pipe)"},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "a folder"},
      {"/dev/zero", nullptr, "a character device"},
      {"/dev/null", nullptr, "a character device"},
  };
  return kinds;
}

TEST(NamedFiles, ADescriptionThatIsNoRegularFileIsRefusedWithWhatItIs) {
  for (const otherkind& k : OtherKinds()) {
    compilerrun run;
    if (k.make) k.make(run.dir.File(k.name));
    EXPECT_FALSE(run.Compile(k.name)) << k.name;
    const std::string expected = std::string("error : simulation file \"") + k.name + "\" cannot be read : it is " +
                                 k.kind + ", not a regular file\n";
    EXPECT_TRUE(Contains(run.Log(), expected)) << k.name << "\n" << run.Log();
    EXPECT_EQ(std::string(run.compiler.failure.c_str()), std::string("it is ") + k.kind + ", not a regular file");
  }
}

// The console's start on a FIFO: the refusal is the run's status, and a
// stop and a new start are served at once after it.
TEST(NamedFiles, StartOnAFifoEndsWithTheRefusalAndTheModelGoesOn) {
  modelrun run;
  ASSERT_EQ(mkfifo(run.dir.File("ff").c_str(), 0600), 0);
  run.Line("start ff");
  ASSERT_TRUE(run.UpdateUntilIdle());
  const std::vector<std::string> statuses = run.Statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(),
            "Unable to compile file ff : it is a FIFO (named pipe), not a regular file. See compilation log for details");
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::compilefailed);
  run.Line("stop");
  run.Write("box.txt", BoxDescription(4, 2));
  run.Line("start box.txt");
  ASSERT_TRUE(run.UpdateUntilIdle());
  EXPECT_EQ(run.model->lastoutcome.load(), runoutcome::finished);
}

TEST(NamedFiles, AColourScaleThatIsNoRegularFileFallsBackToTheDefaultSayingWhy) {
  for (const otherkind& k : OtherKinds()) {
    compilerrun run;
    if (k.make) k.make(run.dir.File(k.name));
    run.Write("d.txt", Description(std::string("colorscale ") + k.name + " 2\n"));
    EXPECT_TRUE(run.Compile("d.txt")) << k.name << "\n" << run.Log();
    const std::string expected = std::string("Warning : impossible to load specified colorscale : \"") + k.name +
                                 "\" (it is " + k.kind + ", not a regular file)\n\tSwitched to default colorscale";
    EXPECT_TRUE(Contains(run.Log(), expected)) << k.name << "\n" << run.Log();
    EXPECT_EQ(run.model.grid.ncolourpoints, 3);
  }
}

TEST(NamedFiles, AGeometryPictureThatIsNoRegularFileIsRefusedWithWhatItIs) {
  compilerrun run;
  ASSERT_EQ(mkfifo(run.dir.File("pic.bmp").c_str(), 0600), 0);
  run.Write("d.txt", Description("", "image pic.bmp\n"));
  EXPECT_TRUE(run.Compile("d.txt"));  // the picture is left out, as one that cannot be loaded
  EXPECT_TRUE(Contains(run.Log(), "error : in command \"image pic.bmp\", picture pic.bmp was not loaded : it is a FIFO (named pipe), not a regular file\n"))
      << run.Log();
}

// The 54-byte header of a BMP stating 16 777 280 x 48 pixels of 32 bits
// (tests/data/pictures/damaged_header.bmp): decoded, it took 3 GB and more
// than a minute before it failed as "image size is 0x0".
TEST(NamedFiles, AGeometryPictureWhoseHeaderStatesMoreThanItsFileIsRefusedWithTheReason) {
  compilerrun run;
  run.CopyFixture("damaged_header.bmp", "pictures");
  run.Write("d.txt", Description("", "image damaged_header.bmp\n"));
  EXPECT_TRUE(run.Compile("d.txt"));  // the picture is left out, as one that cannot be loaded
  EXPECT_TRUE(Contains(run.Log(), "error : in command \"image damaged_header.bmp\", picture damaged_header.bmp"
                                      " was not loaded : its header states 16777280 x 48 pixels, more than the "
                                      "65535 a side may have\n"))
      << run.Log();
}

// Lines of at most 1999 characters (a final carriage return aside) are read
// as before; a longer one ends the compilation, naming the file and the line.
TEST(NamedFiles, ADescriptionLineHasALengthBound) {
  struct linecase {
    const char* name;
    std::string line;
    bool compiles;
  };
  const std::string pad = "# ";
  const std::vector<linecase> cases = {
      {"1999 characters", pad + std::string(1997, 'x') + "\n", true},
      {"1999 characters and CR LF", pad + std::string(1997, 'x') + "\r\n", true},
      {"2000 characters", pad + std::string(1998, 'x') + "\n", false},
      {"a megabyte on one line", std::string(1 << 20, 'x'), false},
  };
  for (const linecase& c : cases) {
    compilerrun run;
    run.Write("d.txt", "$$parameters\n" + c.line + "\n" + Description("").substr(std::string("$$parameters\n").size()));
    EXPECT_EQ(run.Compile("d.txt"), c.compiles) << c.name << "\n" << run.Log().substr(0, 2000);
    const std::string refusal = "error : line 2 of \"d.txt\" is longer than 1999 characters : the file is not read further\n";
    EXPECT_EQ(Contains(run.Log(), refusal), !c.compiles) << c.name << "\n" << run.Log().substr(0, 2000);
    if (!c.compiles) {
      EXPECT_EQ(std::string(run.compiler.failure.c_str()), "line 2 is longer than 1999 characters") << c.name;
      EXPECT_LT(run.Log().size(), 4000u) << c.name;  // the line itself is not copied into the log
    }
  }
}

// A NUL byte is no character of a text line: it cut the line there, the
// rest read as a line of its own ("ntimesteps 4<NUL>00" ran 4 steps, in
// silence). That is said once, naming the line (its bytes are not copied
// into the log). A UTF-16 file, every other byte a NUL or a byte order mark
// first, gave only "premature end of file": it is refused as such.
TEST(NamedFiles, NulBytesAreSaidAndAUtf16DescriptionIsRefusedAsSuch) {
  {
    compilerrun run;
    run.Write("d.txt", Description("ntimesteps 4" + std::string(1, '\0') + "00" + std::string(1, '\0') + "0\n"));
    EXPECT_TRUE(run.Compile("d.txt")) << run.Log();
    const std::string warning =
        "warning : line 7 of \"d.txt\" holds a NUL byte (character 0), which ends the line there : what follows it "
        "is read as another line\n";
    const size_t at = run.Log().find(warning);
    ASSERT_NE(at, std::string::npos) << run.Log();
    EXPECT_EQ(run.Log().find(warning, at + 1), std::string::npos) << run.Log();  // once for the line
    EXPECT_EQ(run.Log().find('\0'), std::string::npos) << run.Log();
    EXPECT_EQ(run.model.grid.ntimesteps, 4);
  }
  const auto utf16 = [](const std::string& text, bool bigendian, bool mark) {
    std::string bytes = mark ? (bigendian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (const char c : text) bytes += bigendian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return bytes;
  };
  struct encoded {
    const char* name;
    std::string bytes;
  };
  const std::vector<encoded> cases = {
      {"little-endian, with its mark", utf16(Description(""), false, true)},
      {"big-endian, with its mark", utf16(Description(""), true, true)},
      {"little-endian, without a mark", utf16(Description(""), false, false)},
      {"big-endian, without a mark", utf16(Description(""), true, false)},
  };
  for (const encoded& c : cases) {
    compilerrun run;
    run.Write("d.txt", c.bytes);
    EXPECT_FALSE(run.Compile("d.txt")) << c.name;
    EXPECT_TRUE(Contains(run.Log(), "error : \"d.txt\" is a UTF-16 text file (two bytes per character) : a "
                                    "description is read as ASCII or UTF-8 text; save it in one of those\n"))
        << c.name << "\n" << run.Log();
    EXPECT_EQ(std::string(run.compiler.failure.c_str()), "the description is a UTF-16 text file") << c.name;
    EXPECT_FALSE(Contains(run.Log(), "NUL")) << c.name << "\n" << run.Log();
  }
}

}  // namespace
