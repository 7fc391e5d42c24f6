#pragma once
// Runs the description compiler inside a fresh temporary working directory,
// where it writes its log, and restores the previous working directory after.
// The one helper of the tests that write a description file and compile it.
#include <filesystem>
#include <string>

#include "compiledriver.h"
#include "kstring.h"
#include "simcompiler.h"
#include "simmodeldata.h"
#include "tempdir.h"

class compilerrun {
public:
  compilerrun() : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir.path);
  }
  ~compilerrun() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
  }
  compilerrun(const compilerrun&) = delete;
  compilerrun& operator=(const compilerrun&) = delete;

  // Writes a file into the working directory.
  void Write(const std::string& name, const std::string& bytes) { tempdir::WriteAll(dir.File(name), bytes); }

  // A fixture of tests/data/<folder>.
  static std::string FixturePath(const std::string& name, const std::string& folder = "compiler") {
    return std::string(ORVANE_TEST_DATA) + "/" + folder + "/" + name;
  }

  // Copies a fixture of tests/data/<folder> into the working directory.
  void CopyFixture(const std::string& name, const std::string& folder = "compiler") {
    std::filesystem::copy_file(FixturePath(name, folder), dir.File(name),
                               std::filesystem::copy_options::overwrite_existing);
  }

  bool Compile(const std::string& path) { return CompileSimulationFile(&model, compiler, kstring(path.c_str())); }

  std::string Log() const { return tempdir::ReadAll(dir.File("compilation_log.txt")); }

  tempdir dir;  // declared first: removed after the compiler has closed its files
  std::filesystem::path previous;
  simmodeldata model;
  simcompiler compiler;
};
