// The console commands of simmodel. Every reply goes to the console that
// gave the command; words are compared exactly, case included.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commandwords.h"
#include "kprintsink.h"
#include "ksprite.h"
#include "pipeoutput.h"
#include "simmodel.h"

namespace {

using namespace commandwords;

bool HasChar(const kstring& word, char c) {
  for (uint32_t i = 0; i < word.length; ++i)
    if (word.data[i] == c) return true;
  return false;
}

// A batch count or first number is taken as the absolute value of its
// decimal reading and must fit a file number; `negative` tells that a sign
// was dropped.
bool BatchNumber(const kstring& word, int64_t& value, bool& negative) {
  negative = false;
  if (!ReadInteger(word, value)) return false;
  if (value < -static_cast<int64_t>(INT32_MAX) || value > INT32_MAX) {
    value = INT64_MAX;  // out of range: refused by the caller
    return true;
  }
  negative = value < 0;
  value = negative ? -value : value;
  return true;
}

// A batch number given negative runs as its absolute value: said, so that a
// user who meant something else sees which files run.
void NoteDroppedSign(kprintsink* out, const char* what, const kstring& word, int64_t value) {
  kstring reply;
  reply.Format("Note : the %s %s is read as %lld", 300, what, word.data, static_cast<long long>(value));
  Reply(out, reply);
}

constexpr const char* kNotRunning = "Simulation is not running.";

// The commands of the model, for the reply to a word it does not know.
constexpr const char* kCommandList =
    "Commands : start, stop, pause, resume, probe, saveBMP, saveDUMP, draw, viewplane, graphics, "
    "materialgraph, exportmaterials, closefinished, measbufsize, info, type, help";
constexpr const char* kQuantityList = "EMEnergy, EEnergy, MEnergy, EField, HField, PVector or PVNorm";

// A switch given a word other than "on" or "off": nothing changes, and the
// reply names the words it takes.
void ReplyNotOnOff(kprintsink* out, const char* command, const kstring& word) {
  kstring reply;
  reply.Format("Impossible to set %s : '%s' is not on or off, nothing was changed", word.length + 200, command,
               word.data);
  Reply(out, reply);
}

// The word of an on/off switch: true with `on` set for "on" or "off"; false
// (answered) for any other word.
bool ReadOnOff(kprintsink* out, const char* command, const kstring& word, bool& on) {
  on = Is(word, "on");
  if (on || Is(word, "off")) return true;
  ReplyNotOnOff(out, command, word);
  return false;
}

// outputbase + "_" + word, with the extension added unless the word ends with it.
kstring OutputName(const kstring& outputbase, const kstring& word, const char* extension) {
  kstring name = kstring::Concat(outputbase, kstring("_"));
  name.Append(word);
  const kstring ext(extension);
  const bool ends = word.length >= ext.length &&
                    kstring::Equals(kstring::Substring(word, word.length - ext.length), ext);
  if (!ends) name.Append(ext);
  return name;
}

struct drawquantity {
  const char* word;
  uint8_t mode;
  const char* reply;
};

constexpr drawquantity kQuantities[] = {
    {"EMEnergy", 1, "now drawing electromagnetic energy"},
    {"EEnergy", 2, "now drawing electric energy"},
    {"MEnergy", 3, "now drawing magnetic energy"},
    {"EField", 4, "now drawing E field"},
    {"HField", 5, "now drawing H field"},
    {"PVector", 6, "now drawing Poynting vector"},
    {"PVNorm", 7, "now drawing Poynting vector norm"},
};

}  // namespace

uint16_t ProgressPercent(float time, float finaltime) {
  if (!(finaltime > 0)) return 100;
  const float percent = 100.0f * time / finaltime;
  if (!(percent > 0)) return 0;
  return percent >= 100.0f ? 100 : static_cast<uint16_t>(percent);
}

void simmodel::ReplyNotRunning(kprintsink* out) const {
  // Requested, not yet stepping: a large description takes a while to compile.
  if (RunPending() && compiling.load()) Reply(out, "Simulation is not running yet : the description is compiling.");
  else Reply(out, kNotRunning);
}

uint16_t simmodel::Command(kprintsink* out, const kstring* words, uint16_t index, uint16_t count) {
  if (words == nullptr || index >= count) return keventitem::Command(out, words, index, count);
  const kstring& word = words[index];
  const bool hasarg = static_cast<uint32_t>(index) + 1 < count;
  const kstring* arg = hasarg ? &words[index + 1] : nullptr;

  if (Is(word, "info")) {
    kstring reply;
    reply.Format("This FDTD simulation model is stored at address %p.", 60, static_cast<void*>(this));
    Reply(out, reply);
    return Next(index, 0);
  }
  if (Is(word, "type")) {
    kstring reply;
    // The reply text is fixed, flag and precision included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    reply.Format("This object is an FDTD simulation model (typeid %08.8X).", 80, kTypeId);
#pragma GCC diagnostic pop
    Reply(out, reply);
    return Next(index, 0);
  }
  if (Is(word, "help")) {
    Reply(out, "Refer to the manual for help concerning this object", kprintflags::Help);
    return Next(index, 0);
  }

  if (Is(word, "start")) {
    batch = 0;
    // A start refused before any run begins fails the session as a
    // description that does not compile does, and leaves closefinished no
    // run to wait for: a script run unattended ends (status 2), not never.
    const auto refused = [this] {
      sessionfailures.fetch_or(sessionfailure::compile);
      waitforrun = 0;
    };
    if (!arg) {
      ReplyMissing(out, "start", "file name");
      refused();
      return count;
    }
    if (!HasChar(*arg, '%')) {
      StartSimulation(*arg);
      Reply(out, "Simulation has been started.");
      return Next(index, 1);
    }
    if (static_cast<uint32_t>(index) + 2 >= count) {
      Reply(out, "Impossible to start batch run : count argument is missing");
      refused();
      return count;
    }
    int64_t runs = 0;
    bool negativeruns = false;
    BatchNumber(words[index + 2], runs, negativeruns);
    int64_t first = 0;
    bool negativefirst = false;
    uint16_t read = 2;
    // The first number is optional: a following word that is no number is
    // the next command.
    if (static_cast<uint32_t>(index) + 3 < count && BatchNumber(words[index + 3], first, negativefirst)) read = 3;
    if (!IsBatchPattern(*arg)) {
      Reply(out,
            "Impossible to start batch run : the file name pattern must hold exactly one integer "
            "conversion (such as %d or %03d) and no other '%'");
      refused();
      return Next(index, read);
    }
    if (runs == 0) {
      Reply(out, "Impossible to start batch run : the count must be at least 1");
      refused();
      return Next(index, read);
    }
    // Both numbers are at most INT32_MAX here (or INT64_MAX when out of
    // range), so the sum cannot overflow; the end of the batch (first +
    // count) must fit the batch's counters.
    if (runs > INT32_MAX || first > INT32_MAX || first + runs > INT32_MAX) {
      Reply(out, "Impossible to start batch run : the file numbers are too large (the first number plus "
                 "the count must be at most 2147483647)");
      refused();
      return Next(index, read);
    }
    if (negativeruns) NoteDroppedSign(out, "count", words[index + 2], runs);
    if (negativefirst) NoteDroppedSign(out, "first number", words[index + 3], first);
    StartBatch(*arg, static_cast<int32_t>(runs), static_cast<int32_t>(first));
    kstring reply;
    reply.Format("Will run batch from %d to %d", 200, static_cast<int32_t>(first),
                 static_cast<int32_t>(first + runs - 1));
    Reply(out, reply);
    Reply(out, "Simulation has been started.");
    return Next(index, read);
  }
  // With no run (none requested, or the last one over) these would change
  // nothing: the reply says so rather than claim a stop, pause or resume.
  if (Is(word, "stop")) {
    // A batch between two of its runs has none pending, and is ended too.
    const bool something = RunPending() || batch;
    // A write that waits on a measurement file's reader never holds the
    // window: the run then ends on its own thread.
    RequestStop();
    Reply(out, something ? "Simulation has been stopped." : kNotRunning);
    return Next(index, 0);
  }
  // A run asked to stop is no longer paused or resumed: a resume would
  // clear the stop.
  if (Is(word, "pause")) {
    if (!RunPending() || StopPending()) {
      Reply(out, kNotRunning);
      return Next(index, 0);
    }
    PauseSimulation();
    Reply(out, "Simulation has been paused.");
    return Next(index, 0);
  }
  if (Is(word, "resume")) {
    if (!RunPending() || StopPending()) {
      Reply(out, kNotRunning);
      return Next(index, 0);
    }
    if (!paused.load()) {
      Reply(out, "Simulation is not paused.");
      return Next(index, 0);
    }
    if (driverpool.IsRunning()) driverpool.Start();
    paused.store(0);
    Reply(out, "Simulation has been resumed.");
    return Next(index, 0);
  }
  if (Is(word, "saveBMP") || Is(word, "saveDUMP")) {
    const bool bmp = Is(word, "saveBMP");
    if (!arg) {
      Reply(out, "You must give a filename");
      return Next(index, 0);
    }
    if (!running.load()) {
      Reply(out, "Simulation is not running");
      return Next(index, 1);
    }
    const kstring name = OutputName(outputbase, *arg, bmp ? ".bmp" : ".dmp");
    const outputresult saved = bmp ? SavePicture(name) : DumpFields(name);
    kstring reply;
    if (saved.sending) {
      // Into a FIFO: its reader takes it while the window goes on.
      reply = bmp ? "E graph is being sent to " : "Current time value and fields are being sent to\n";
      reply.Append(name).Append(kstring(" as its reader takes it"));
    } else {
      if (bmp) reply = saved.written ? "E graph has been saved to " : "Unable to save E graph to ";
      else
        reply = saved.written ? "Current time value and fields have been saved to\n"
                              : "Unable to dump time value and fields to\n";
      reply.Append(name);
    }
    // Why, when it is known (a full disk, a file-size limit, a file the run reads).
    if (!saved.Done() && saved.error != 0) reply.Append(kstring(" : ")).Append(kstring(OutputFailureText(saved).c_str()));
    // Named again by the warning at the run's end, beside its other files.
    if (!saved.Done()) unwritten.Add(name, saved.error != 0 ? OutputFailureText(saved) : std::string());
    Reply(out, reply);
    return Next(index, 1);
  }
  if (Is(word, "probe")) {
    if (!running.load()) {
      ReplyNotRunning(out);
      return Next(index, 0);
    }
    // The driver's time is the completed steps times the time step.
    const float time = static_cast<float>(stepsdone.load() - 1) * grid.tpitch;
    const float finaltime = grid.finaltime;
    const uint16_t percent = ProgressPercent(time, finaltime);
    kstring reply;
    reply.Format("Simulation : %d%%\ntime : %Lg / %Lg", 150, percent, static_cast<long double>(time),
                 static_cast<long double>(finaltime));
    Reply(out, reply);
    return Next(index, 0);
  }
  if (Is(word, "viewplane")) {
    int64_t plane = 0;
    const bool numbered = arg && ReadInteger(*arg, plane);
    if (!running.load()) {
      ReplyNotRunning(out);
      // A plane number given is this command's, not a command of its own.
      return Next(index, numbered ? 1 : 0);
    }
    // Without a plane number the view stays where it is, and the reply says
    // so rather than claim a plane was chosen.
    if (!arg) {
      ReplyMissing(out, "view a plane", "plane number");
      return count;
    }
    if (!numbered) {
      ReplyNotANumber(out, "view a plane", "plane number", *arg);
      return Next(index, 1);
    }
    if (plane < 0) plane = 0;
    if (plane >= grid.nnodesz) plane = grid.nnodesz - 1;
    grid.viewplane = static_cast<int32_t>(plane);
    if (materialgraph.load()) BuildMaterialGraph();
    lastdrawnstep.store(0);  // the new plane is rendered at the next draw
    kstring reply;
    reply.Format("You are now viewing plane z=%ld", 100, static_cast<long>(grid.viewplane));
    Reply(out, reply);
    return Next(index, 1);
  }
  if (Is(word, "graphics")) {
    if (!arg) {
      ReplyMissing(out, "set graphics", "on or off");
      return count;
    }
    bool on = false;
    if (ReadOnOff(out, "graphics", *arg, on)) {
      graphics = on ? 1 : 0;
      Reply(out, "acknowledged");
    }
    return Next(index, 1);
  }
  if (Is(word, "measbufsize")) {
    Reply(out,
          "This can only be configured when running on a CUDA device.\nConsider that measbufsize is "
          "INFINITY when running on CPU (the only limit is your hard drive).");
    return Next(index, 0);
  }
  if (Is(word, "exportmaterials")) {
    if (!arg) {
      ReplyMissing(out, "set exportmaterials", "on or off");
      return count;
    }
    bool on = false;
    if (ReadOnOff(out, "exportmaterials", *arg, on)) {
      exportmaterials.store(on ? 1 : 0);
      Reply(out, "acknowledged");
    }
    return Next(index, 1);
  }
  if (Is(word, "closefinished")) {
    if (!arg) {
      ReplyMissing(out, "set closefinished", "on or off");
      return count;
    }
    bool on = false;
    if (!ReadOnOff(out, "closefinished", *arg, on)) return Next(index, 1);
    if (on) {
      closefinished = 1;
      if (!RunPending()) {
        waitforrun = 1;
        waitbase = runsrequested;
      }
    } else {
      closefinished = 0;
      waitforrun = 0;
    }
    Reply(out, "acknowledged");
    return Next(index, 1);
  }
  if (Is(word, "materialgraph")) {
    if (!arg) {
      ReplyMissing(out, "set materialgraph", "on or off");
      return count;
    }
    // The alpha is optional: a following word that is no number is the next
    // command.
    uint16_t read = 1;
    int64_t given = 0;
    const bool hasalpha = static_cast<uint32_t>(index) + 2 < count && ReadInteger(words[index + 2], given);
    if (hasalpha) read = 2;
    bool on = false;
    if (!ReadOnOff(out, "materialgraph", *arg, on)) return Next(index, read);
    if (hasalpha) {
      const int64_t alpha = given < 0 ? 0 : given > 255 ? 255 : given;
      overlayalpha.store(static_cast<uint32_t>(alpha));
    }
    if (on) {
      BuildMaterialGraph();
      materialgraph.store(1);
    } else {
      materialgraph.store(0);
      std::lock_guard<std::mutex> lock(drawlock);
      delete overlay;
      overlay = nullptr;
    }
    Reply(out, "acknowledged");
    if (hasalpha && (given < 0 || given > 255)) {
      kstring note;
      note.Format("Note : the alpha %s was clamped to %u", words[index + 2].length + 100, words[index + 2].data,
                  overlayalpha.load());
      Reply(out, note);
    }
    return Next(index, read);
  }
  if (Is(word, "draw")) {
    if (!arg) {
      kstring reply;
      reply.Format("Impossible to draw : quantity argument is missing (%s)", 300, kQuantityList);
      Reply(out, reply);
      return count;
    }
    for (const drawquantity& q : kQuantities) {
      if (Is(*arg, q.word)) {
        drawmode = q.mode;
        lastdrawnstep.store(0);  // the new quantity is rendered at the next draw
        Reply(out, q.reply);
        return Next(index, 1);
      }
    }
    // The quantity drawn stays as it was.
    kstring reply;
    reply.Format("Unknown quantity '%s' : the quantities are %s", 1200, arg->data, kQuantityList);
    Reply(out, reply);
    return Next(index, 1);
  }
  // The verbs every object answers.
  if (Is(word, "print") || Is(word, "scan")) return keventitem::Command(out, words, index, count);
  // A word nobody knows is most likely a mistyped command, and the words
  // after it its arguments: none of them is run as a command of its own.
  kstring reply;
  reply.Format("Unknown command '%s'%s\n%s", 1400, word.data,
               static_cast<uint32_t>(index) + 1 < count ? " : the rest of the line was not run" : "",
               kCommandList);
  Reply(out, reply);
  return kEndOfLine;
}
