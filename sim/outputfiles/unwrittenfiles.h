#pragma once
// The output files of a run that could not be written whole: a full disk, a
// file-size limit, a folder that refuses them. Every file is counted, and
// the first names are kept for the warning that ends the run, so that a run
// never reports success over files that are cut short or missing.
//
// Written from the driver thread (measurements, pictures, material maps,
// the compilation log) and from the main thread (saveBMP, saveDUMP).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kstring.h"

class unwrittenfiles {
public:
  // Names kept of pictures (".bmp"), and of the other files; further ones
  // are only counted.
  static constexpr size_t kMaxNames = 1000;
  // Names the warning shows.
  static constexpr size_t kShownNames = 20;

  // `error` is why (an errno value: ENOSPC, EFBIG..., or a cause of
  // WriteFailureText), 0 when no system call said why; the warning gives
  // it after the name.
  void Add(const kstring& name, int error = 0);
  // The same with the reason in words (empty: none).
  void Add(const kstring& name, const std::string& reason);
  int32_t Count() const;
  // The kept names: the log, measurement and dump files, then the pictures
  // (which may be many: a series, the material maps), each in the order
  // the files failed.
  std::vector<kstring> Names() const;
  // The same names, each followed by " : " and its reason when it has one.
  std::vector<kstring> NamesWithReasons() const;
  void Clear();

private:
  struct unwritten {
    kstring name;
    std::string reason;
  };
  std::vector<kstring> Kept(bool reasons) const;

  mutable std::mutex lock;
  int32_t count = 0;
  std::vector<unwritten> files;
  std::vector<unwritten> pictures;
};

// The end-of-run warning: its first line counts the files, and the first
// kShownNames of NamesWithReasons() follow, each on a line of its own (a console cuts
// long lines at its edge), then how many more there are. Empty when every
// file was written.
kstring UnwrittenWarning(const unwrittenfiles& unwritten);
