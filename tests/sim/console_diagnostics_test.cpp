// What the console tells the user of mistakes that would otherwise pass in
// silence: unknown or incomplete commands typed at the console, what the
// compilation log holds and why a compilation failed, and the exit status
// of a session whose runs failed. The lines are typed into a console of a
// tree like the program's (no window), with the simulation model current.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filesizelimit.h"
#include "image_fixtures.h"
#include "modelrun.h"
#include "programstart.h"
#include "programtree.h"

namespace {

using texts = std::vector<std::string>;

const std::string kCommands =
    "} Commands : start, stop, pause, resume, probe, saveBMP, saveDUMP, draw, viewplane, graphics, "
    "materialgraph, exportmaterials, closefinished, measbufsize, info, type, help";
const std::string kQuantities = "EMEnergy, EEnergy, MEnergy, EField, HField, PVector or PVNorm";
const std::string kEngineWords =
    "} Engine words : execute [s] [FILE], log [FILE], stop log, flush, refresh, exit; co, lo and delvar "
    "also without k.";

// A box whose description compiles without a warning in both
// dimensionalities (in the 2D programs "pitch" also sets a z pitch, which
// they ignore with a warning).
std::string CleanBox(int n, int steps, const std::string& measurements = "") {
  // A source on the grid: a description without one is warned about. Its
  // carrier has no envelope (width 0), as a pulse would not lie whole within
  // a run of a few steps, which is warned about too.
  const std::string source = "make wave 1;0;0 0;1;0 3e11 0\nput wave 1;0;0 0;" + std::to_string(n - 1) + ";0\n";
  std::string d = BoxDescription(n, steps, source, measurements);
  const std::string pitch = "\npitch 1e-3\n";
  d.replace(d.find(pitch), pitch.size(),
            ORVANE_DIMS == 3 ? "\nxpitch 1e-3\nypitch 1e-3\nzpitch 1e-3\n" : "\nxpitch 1e-3\nypitch 1e-3\n");
  return d;
}

// The temporary working folder, entered before the program's tree is made
// and left after the tree has gone.
struct workingfolder {
  workingfolder() : previous(std::filesystem::current_path()) { std::filesystem::current_path(dir.path); }
  ~workingfolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
  }
  workingfolder(const workingfolder&) = delete;
  workingfolder& operator=(const workingfolder&) = delete;

  tempdir dir;
  std::filesystem::path previous;
};

// The program's tree without a window, in a temporary working folder.
class programconsole : public workingfolder, public programtree {
public:
  // Types a line and gives the history lines it added after its echo.
  texts Type(const std::string& line) {
    const uint16_t before = console->HistoryLineCount();
    console->ExecuteText(kstring(line.c_str()), 0);
    texts added;
    for (uint16_t i = before + 1; i < console->HistoryLineCount(); ++i)
      added.emplace_back(console->HistoryLine(i).data);
    return added;
  }
  // Lets frames pass until every run has ended and its texts are printed;
  // gives the history lines added meanwhile.
  texts Settle() {
    const uint16_t before = console->HistoryLineCount();
    while (model->RunPending() || model->batch || model->PendingStatusCount() != 0) {
      model->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    texts added;
    for (uint16_t i = before; i < console->HistoryLineCount(); ++i) added.emplace_back(console->HistoryLine(i).data);
    return added;
  }
};

TEST(ConsoleDiagnostics, UnknownAndIncompleteCommandsAreAnswered) {
  struct row {
    const char* line;
    texts replies;
  };
  const row rows[] = {
      {"strat long.txt", {"} Unknown command 'strat' : the rest of the line was not run", kCommands}},
      {"foo bar", {"} Unknown command 'foo' : the rest of the line was not run", kCommands}},
      {"foo", {"} Unknown command 'foo'", kCommands}},
      {"Start a.txt", {"} Unknown command 'Start' : the rest of the line was not run", kCommands}},
      {"end", {"} Unknown command 'end'", kCommands}},
      {"draw Foo", {"} Unknown quantity 'Foo' : the quantities are " + kQuantities}},
      {"draw Foo draw HField", {"} Unknown quantity 'Foo' : the quantities are " + kQuantities,
                                "} now drawing H field"}},
      {"draw", {"} Impossible to draw : quantity argument is missing (" + kQuantities + ")"}},
      {"start", {"} Impossible to start : file name argument is missing"}},
      {"graphics", {"} Impossible to set graphics : on or off argument is missing"}},
      {"closefinished", {"} Impossible to set closefinished : on or off argument is missing"}},
      {"exportmaterials", {"} Impossible to set exportmaterials : on or off argument is missing"}},
      {"materialgraph", {"} Impossible to set materialgraph : on or off argument is missing"}},
      {"k exti", {"} Unknown engine word 'exti'.", kEngineWords}},
      {"k exceute s.txt", {"} Unknown engine word 'exceute' : the rest of the line was not run.", kEngineWords}},
      // Known commands answer; the verbs every object answers add nothing.
      {"draw EField graphics on", {"} now drawing E field", "} acknowledged"}},
      {"print", {}},
      {"scan x", {}},
      {"saveBMP", {"} You must give a filename"}},
      // The switches take on or off alone.
      {"graphics yes", {"} Impossible to set graphics : 'yes' is not on or off, nothing was changed"}},
      {"closefinished yes", {"} Impossible to set closefinished : 'yes' is not on or off, nothing was changed"}},
      {"exportmaterials yes",
       {"} Impossible to set exportmaterials : 'yes' is not on or off, nothing was changed"}},
      {"materialgraph yes 300",
       {"} Impossible to set materialgraph : 'yes' is not on or off, nothing was changed"}},
      {"materialgraph off 300", {"} acknowledged", "} Note : the alpha 300 was clamped to 255"}},
      // Nothing to stop, pause, resume or view before a start.
      {"stop", {"} Simulation is not running."}},
      {"pause resume", {"} Simulation is not running.", "} Simulation is not running."}},
      {"viewplane 20", {"} Simulation is not running."}},
  };
  programconsole program;
  for (const row& r : rows) EXPECT_EQ(program.Type(r.line), r.replies) << r.line;
  // An unknown word ends its line: nothing after it ran.
  program.Type("foo draw PVector");
  EXPECT_EQ(program.model->drawmode, 4);  // still EField
}

// A batch count or first number given negative runs as its absolute value
// (as always); the reply says so before the batch starts.
TEST(ConsoleDiagnostics, NegativeBatchNumbersAreSaid) {
  struct row {
    const char* line;
    texts replies;
  };
  const row rows[] = {
      {"start sim%d.txt -2 1",
       {"} Note : the count -2 is read as 2", "running script #1/2", "} Will run batch from 1 to 2",
        "} Simulation has been started."}},
      {"start sim%d.txt 2 -1",
       {"} Note : the first number -1 is read as 1", "running script #1/2", "} Will run batch from 1 to 2",
        "} Simulation has been started."}},
      {"start sim%d.txt 2 1",
       {"running script #1/2", "} Will run batch from 1 to 2", "} Simulation has been started."}},
  };
  for (const row& r : rows) {
    programconsole program;
    for (int n : {1, 2}) tempdir::WriteAll(program.dir.File("sim" + std::to_string(n) + ".txt"), CleanBox(4, 2));
    EXPECT_EQ(program.Type(r.line), r.replies) << r.line;
    const texts later = program.Settle();
    EXPECT_EQ(later, (texts{"Simulation finished", "running script #2/2", "Simulation finished"})) << r.line;
  }
}

// The path of the compilation log, as the program finds it from its
// working folder.
std::string LogPath(const tempdir& dir) {
  return (std::filesystem::canonical(dir.path) / "compilation_log.txt").string();
}

std::string Counts(const tempdir& dir, int errors, int warnings) {
  return "Compilation log : " + std::to_string(errors) + " error(s), " + std::to_string(warnings) +
         " warning(s) : " + LogPath(dir);
}

std::string ParseError(const std::string& file) {
  return "An error occurred when parsing file " + file + ". See compilation log for details";
}

// After "start", the console says why a compilation failed and how many
// errors and warnings the log holds (a run goes on despite its errors), and
// the session's failures give the program's exit status.
TEST(ConsoleDiagnostics, StartSaysWhatTheCompilationLogHolds) {
  // A geometry line that cannot be read is an error that does not stop the
  // run; a number followed by other characters a warning.
  std::string flawed = CleanBox(6, 2);
  flawed.replace(flawed.find("$$limits"), 0, "sphere air 1;1\n");
  flawed.replace(flawed.find("ntimesteps 2"), 12, "ntimesteps 2x");
  std::string broken = CleanBox(6, 2);
  broken.replace(broken.find("nnodesx 6"), 9, "nnodesx six");

  struct row {
    const char* name;
    std::string description;  // written as run.txt, unless empty
    bool logisfolder;         // compilation_log.txt cannot be written
    std::vector<std::string> (*expected)(const tempdir&);
    int exitstatus;
  };
  const row rows[] = {
      {"clean", CleanBox(6, 2), false, [](const tempdir&) { return texts{"Simulation finished"}; }, 0},
      {"errors and warnings that run", flawed, false,
       [](const tempdir& d) { return texts{Counts(d, 1, 1), "Simulation finished"}; }, 0},
      {"missing file", "", false,
       [](const tempdir& d) {
         return texts{ParseError("run.txt"), "error : simulation file \"run.txt\" not found", Counts(d, 1, 0)};
       },
       2},
      {"unreadable value", broken, false,
       [](const tempdir& d) {
         // The value's own warning comes before the error.
         return texts{ParseError("run.txt"), "error : unable to read nnodesx", Counts(d, 1, 2)};
       },
       2},
      {"no log can be written", CleanBox(6, 2), true,
       [](const tempdir& d) {
         // The log is one of the run's files that could not be written.
         return texts{ParseError("run.txt"), "Warning : 1 measurement file(s) could not be written completely :",
                      "    compilation_log.txt : Is a directory",
                      "error : cannot write the compilation log : Is a directory : " + LogPath(d)};
       },
       2 + 4},
  };
  for (const row& r : rows) {
    programconsole program;
    if (!r.description.empty()) tempdir::WriteAll(program.dir.File("run.txt"), r.description);
    if (r.logisfolder) std::filesystem::create_directory(program.dir.File("compilation_log.txt"));
    EXPECT_EQ(program.Type("start run.txt"), texts{"} Simulation has been started."}) << r.name;
    EXPECT_EQ(program.Settle(), r.expected(program.dir)) << r.name;
    EXPECT_EQ(SessionExitStatus(program.model->sessionfailures.load()), r.exitstatus) << r.name;
  }
}

// A picture named by an image line that cannot be decoded: the console
// points to the log, and the log says what is wrong with the file; a
// picture that does not exist keeps its own words.
TEST(ConsoleDiagnostics, APictureThatCannotBeDecodedIsLoggedWithTheReason) {
  std::vector<uint8_t> png = imagefixtures::MakePng(1, 1, 6, {0, 0, 255, 255});
  png[png.size() - 13] ^= 0x55;  // IDAT's CRC
  std::string cut = tempdir::ReadAll(std::string(ORVANE_TEST_DATA) + "/pictures/small.jpg");
  cut.resize(cut.size() - 30);  // inside the coded data
  struct row {
    const char* picture;
    std::string bytes;  // none: the file does not exist
    std::string logged;
  };
  const row rows[] = {
      {"bad.png", std::string(png.begin(), png.end()),
       "was not loaded : its IDAT chunk at byte 33 fails its CRC check (IDAT: CRC error): the file is damaged"},
      {"cut.jpg", cut,
       "was not loaded : it ends after " + std::to_string(cut.size()) +
           " bytes without its end-of-picture marker (FF D9): the file is cut short"},
      {"missing.png", "", "image size is 0x0 (probably could not be loaded: are you sure "},
  };
  for (const row& r : rows) {
    programconsole program;
    std::string description = CleanBox(6, 2);
    description.replace(description.find("$$limits"), 0, "image " + std::string(r.picture) + "\n");
    tempdir::WriteAll(program.dir.File("run.txt"), description);
    if (!r.bytes.empty()) tempdir::WriteAll(program.dir.File(r.picture), r.bytes);
    EXPECT_EQ(program.Type("start run.txt"), texts{"} Simulation has been started."}) << r.picture;
    EXPECT_EQ(program.Settle(), (texts{Counts(program.dir, 1, 0), "Simulation finished"})) << r.picture;
    const std::string log = tempdir::ReadAll(program.dir.File("compilation_log.txt"));
    EXPECT_NE(log.find(r.logged), std::string::npos) << log;
  }
}

// One failure of a session is enough: a later run that finishes does not
// clear it, and a stopped run is no failure.
TEST(ConsoleDiagnostics, TheExitStatusKeepsEveryFailureOfTheSession) {
  programconsole program;
  tempdir::WriteAll(program.dir.File("good.txt"), CleanBox(4, 2));
  tempdir::WriteAll(program.dir.File("long.txt"), BoxDescription(8, 100000000));
  program.Type("start long.txt");
  while (program.model->stepsdone.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  program.Type("stop");
  program.Settle();
  EXPECT_EQ(SessionExitStatus(program.model->sessionfailures.load()), 0);

  program.Type("start missing.txt");
  program.Settle();
  program.Type("start good.txt");
  program.Settle();
  EXPECT_EQ(SessionExitStatus(program.model->sessionfailures.load()), 2);

  // Measurement files held to a few kilobytes, as on a full disk: the whole
  // grid each step does not fit.
  tempdir::WriteAll(program.dir.File("big.txt"), CleanBox(8, 50, "measure all\n"));
  {
    const filesizelimit limit(4096);
    ASSERT_TRUE(limit.applied);
    program.Type("start big.txt");
    const texts statuses = program.Settle();
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[statuses.size() - 3], "Warning : 1 measurement file(s) could not be written completely :");
    EXPECT_EQ(statuses[statuses.size() - 2], "    simulation_all.txt : File too large");
  }
  EXPECT_EQ(SessionExitStatus(program.model->sessionfailures.load()), 2 + 4);
}

TEST(ConsoleDiagnostics, ExitStatusBitsOfTheSessionFailures) {
  EXPECT_EQ(SessionExitStatus(0), 0);
  EXPECT_EQ(SessionExitStatus(sessionfailure::compile), 2);
  EXPECT_EQ(SessionExitStatus(sessionfailure::unwritten), 4);
  EXPECT_EQ(SessionExitStatus(sessionfailure::ended), 8);
  EXPECT_EQ(SessionExitStatus(sessionfailure::compile | sessionfailure::unwritten | sessionfailure::ended), 14);
}

}  // namespace
