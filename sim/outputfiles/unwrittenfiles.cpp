/*
 * Counts the output files that failed under one mutex and keeps up to kMaxNames names in each of
 * two lists, pictures and the rest. UnwrittenWarning then reads the count and the kept names to
 * build the end-of-run text.
 */
#include "unwrittenfiles.h"

#include <algorithm>
#include <cstring>

#include "pipeoutput.h"

namespace {

bool IsPicture(const kstring& name) {
  // Only a lowercase ".bmp" suffix counts, so "A.BMP" goes with the other files.
  return name.length >= 4 && std::strcmp(name.data + name.length - 4, ".bmp") == 0;
}

}  // namespace

void unwrittenfiles::Add(const kstring& name, int error) {
  // An error of 0 gives an empty reason, which the warning then leaves out.
  Add(name, error != 0 ? std::string(WriteFailureText(error)) : std::string());
}

void unwrittenfiles::Add(const kstring& name, const std::string& reason) {
  std::lock_guard<std::mutex> hold(lock);
  // The count grows even once a list is full, so the warning's total covers every failure.
  ++count;
  std::vector<unwritten>& kept = IsPicture(name) ? pictures : files;
  if (kept.size() < kMaxNames) kept.push_back({name, reason});
}

int32_t unwrittenfiles::Count() const {
  std::lock_guard<std::mutex> hold(lock);
  return count;
}

std::vector<kstring> unwrittenfiles::Kept(bool reasons) const {
  std::lock_guard<std::mutex> hold(lock);
  std::vector<kstring> names;
  // Other files come before pictures, each list in the order the failures came.
  for (const std::vector<unwritten>* kept : {&files, &pictures})
    for (const unwritten& file : *kept) {
      kstring name = file.name;
      if (reasons && !file.reason.empty()) name.Append(kstring(" : ")).Append(kstring(file.reason.c_str()));
      names.push_back(name);
    }
  return names;
}

std::vector<kstring> unwrittenfiles::Names() const { return Kept(false); }

std::vector<kstring> unwrittenfiles::NamesWithReasons() const { return Kept(true); }

void unwrittenfiles::Clear() {
  std::lock_guard<std::mutex> hold(lock);
  count = 0;
  files.clear();
  pictures.clear();
}

kstring UnwrittenWarning(const unwrittenfiles& unwritten) {
  const int32_t count = unwritten.Count();
  if (count <= 0) return kstring();
  kstring text;
  text.Format("Warning : %d measurement file(s) could not be written completely :", 120, count);
  const std::vector<kstring> names = unwritten.NamesWithReasons();
  const size_t shown = std::min(names.size(), unwrittenfiles::kShownNames);
  for (size_t i = 0; i < shown; ++i) text.Append(kstring("\n    ")).Append(names[i]);
  // With 1500 failed files, 1000 names kept and 20 shown, this adds "and 1480 more".
  if (static_cast<size_t>(count) > shown) {
    kstring more;
    more.Format("\n    and %d more", 40, count - static_cast<int32_t>(shown));
    text.Append(more);
  }
  return text;
}
