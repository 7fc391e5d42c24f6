/*
 * Records each input file by its device and inode and by its absolute path with links resolved,
 * then reports which input a planned output would overwrite. An existing output is matched by
 * identity, so any spelling or hard link of the same file matches. An output not yet made is
 * matched by its resolved folder plus its name.
 */
#include "runinputs.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "simcompiler.h"

namespace {

// Empty when realpath fails, for instance for a file that does not exist.
std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) ? std::string(resolved) : std::string();
}

// Where a file that does not exist yet would be made: its folder resolved,
// then its own name. Empty when the folder cannot be resolved.
std::string PathToBe(const kstring& path) {
  const std::string given(path.data, path.length);
  const size_t slash = given.rfind('/');
  // For example, "out/a.txt" gives folder "out" and name "a.txt", "/a.txt" gives folder "/", and
  // "a.txt" gives folder ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : given.substr(0, slash);
  const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
  const std::string resolved = RealPath(folder.c_str());
  if (resolved.empty() || name.empty()) return std::string();
  return resolved == "/" ? "/" + name : resolved + "/" + name;
}

}  // namespace

void NoteRunInput(simcompiler& compiler, const kstring& path, const char* kind) {
  struct stat status {};
  // A path that cannot be stat'ed is not noted, since without a device and inode no output could
  // match it by identity.
  if (path.length == 0 || stat(path.data, &status) != 0) return;
  runinput input;
  input.path = path;
  input.kind = kind;
  input.lineoffset = compiler.diagnosticoffset;
  input.device = status.st_dev;
  input.inode = status.st_ino;
  input.resolved = RealPath(path.data);
  compiler.inputs.push_back(std::move(input));
}

const runinput* RunInputAt(const simcompiler& compiler, const kstring& output) {
  if (compiler.inputs.empty() || output.length == 0) return nullptr;
  struct stat named {};
  const bool exists = stat(output.data, &named) == 0;
  // An output that does not exist yet has no inode, so it can only be compared by resolved path.
  const std::string tobe = exists ? std::string() : PathToBe(output);
  for (const runinput& input : compiler.inputs) {
    if (exists ? named.st_dev == input.device && named.st_ino == input.inode
               : !tobe.empty() && tobe == input.resolved)
      return &input;
  }
  return nullptr;
}
