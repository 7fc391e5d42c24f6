/*
 * Builds the start-up banner, finds the start-up script among the arguments, turns the session's
 * failure bits into an exit status and connects the model to the console. Each function works only
 * on what it is given.
 */
#include "programstart.h"

#include <cstring>

#include "kconsole.h"
#include "simmodel.h"

std::vector<kstring> BannerLines(int dims, bool gpu, const std::vector<kstring>& driverlines) {
  std::vector<kstring> lines;
  lines.emplace_back("} running Orvane v 0.5 on k engine v 0.1");
  lines.emplace_back(dims == 3 ? "} simulation is 3D" : "} simulation is 2D only");
  if (gpu) lines.emplace_back("} using CUDA");
  if (gpu) lines.insert(lines.end(), driverlines.begin(), driverlines.end());
  lines.emplace_back("} Click under this text to begin");
  return lines;
}

bool StartupScriptLine(int argc, const char* const* argv, kstring& line, kstring& problem) {
  line = kstring();
  problem = kstring();
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // The match is a substring anywhere in the argument, so argv[0] and names such as
    // notes.txt.bak also count.
    if (!arg || (!std::strstr(arg, ".txt") && !std::strstr(arg, ".ksf"))) continue;
    const bool hasdouble = std::strchr(arg, '"') != nullptr;
    const bool hassingle = std::strchr(arg, '\'') != nullptr;
    if (hasdouble && hassingle) {
      problem = "} The start-up file name holds both kinds of quote and cannot be run: ";
      problem.Append(kstring(arg));
      return true;
    }
    // The name is wrapped in the quote character it does not contain: a"b.txt becomes k execute
    // 'a"b.txt', and a plain name gets double quotes.
    const kstring quote(hasdouble ? "'" : "\"");
    line = "k execute ";
    line.Append(quote).Append(kstring(arg)).Append(quote);
    return true;
  }
  return false;
}

// The bits add up: a compile failure together with an early end gives 2 | 8 = 10.
int SessionExitStatus(uint8_t failures) {
  int status = 0;
  if (failures & sessionfailure::compile) status |= 2;
  if (failures & sessionfailure::unwritten) status |= 4;
  if (failures & sessionfailure::ended) status |= 8;
  return status;
}

void PlaceProgramModel(kitem& root, simmodel& model, kconsole& console, vectorcolours colours) {
  model.vectorvariant = colours;
  model.consoleoffset = 0;
  model.consolestate = simmodel::kConsoleShown;
  model.console = &console;
  model.consolewidth = static_cast<int32_t>(console.GetSize().x);
  root.Adopt(&model);
}
