/*
 * Records the files a run reads and writes by device and inode, plus the absolute path each
 * resolved to, so that an output path can be checked against them. LookAtRunFile fills one entry
 * from stat, and NoteRunInput and NoteRunOutput append such entries to the two lists of a
 * runfiles. RunFileAt matches a path against either list, and OverInputText words the clash it
 * finds.
 */
#include "runinputs.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace {

std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  // Empty when realpath fails, for example when the path does not exist.
  return realpath(path, resolved) ? std::string(resolved) : std::string();
}

// Where a file that does not exist yet would be made: its folder resolved,
// then its own name. Empty when the folder cannot be resolved.
std::string PathToBe(const kstring& path) {
  const std::string given(path.data, path.length);
  const size_t slash = given.rfind('/');
  // "out/a.txt" splits into "out" and "a.txt", "a.txt" into "." and "a.txt", and "/a.txt" into "/"
  // and "a.txt".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : given.substr(0, slash);
  const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
  const std::string resolved = RealPath(folder.c_str());
  if (resolved.empty() || name.empty()) return std::string();
  // A folder that resolves to "/" would otherwise give "//name".
  return resolved == "/" ? "/" + name : resolved + "/" + name;
}

}  // namespace

bool LookAtRunFile(const kstring& path, const char* kind, int64_t line, runinput& file) {
  struct stat status {};
  // An empty path or a failed stat leaves `file` untouched and notes nothing.
  if (path.length == 0 || stat(path.data, &status) != 0) return false;
  file.path = path;
  file.kind = kind;
  file.line = line;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  // Empty when realpath fails, so a file that does not exist yet never matches this entry.
  file.resolved = RealPath(path.data);
  return true;
}

void NoteRunInput(runfiles& files, const kstring& path, const char* kind, int64_t line) {
  runinput input;
  if (LookAtRunFile(path, kind, line, input)) files.inputs.push_back(std::move(input));
}

void NoteRunOutput(runfiles& files, const kstring& path, const char* kind) {
  runinput output;
  if (!LookAtRunFile(path, kind, -1, output)) return;
  output.ofrun = true;
  files.outputs.push_back(std::move(output));
}

const runinput* RunFileAt(const std::vector<runinput>& among, const kstring& path) {
  if (among.empty() || path.length == 0) return nullptr;
  struct stat named {};
  const bool exists = stat(path.data, &named) == 0;
  const std::string tobe = exists ? std::string() : PathToBe(path);
  for (const runinput& file : among) {
    // An existing path matches by device and inode, which meets links and other spellings of the
    // same file; a path not yet made matches by its resolved would-be path, and an empty one
    // matches nothing.
    if (exists ? named.st_dev == file.device && named.st_ino == file.inode : !tobe.empty() && tobe == file.resolved)
      return &file;
  }
  return nullptr;
}

std::string OverInputText(const runinput& input) {
  if (std::string(input.kind) == kDescriptionKind)
    return "the description file being compiled : writing it would erase the description";
  std::string text = std::string("the ") + input.kind + " \"" + input.path.data + "\" ";
  if (input.ofrun) return text + "of this run : writing it would erase the " + input.kind;
  // A line of -1 means no description line named the file.
  text += input.line >= 0 ? "read at line " + std::to_string(input.line) : std::string("read by this run");
  return text + " : writing it would erase the " + input.kind;
}
