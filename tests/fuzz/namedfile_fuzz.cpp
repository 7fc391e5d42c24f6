// libFuzzer target of the files that a description or the programs' start
// name beside it: the first byte of an input chooses the reader, the rest
// is the file, written in a private temporary folder and read as the
// programs read it.
//   0  a picture named "picture.bmp" (SDL's BMP reader)
//   1  a picture named "picture.png" (SDL_image, which goes by the content)
//   2  a colour-scale file ("colorscale" of $$parameters)
//   3  the start-up configuration "kstart.kcf"
// Crashes, sanitizer reports, leaks, hangs and oversized allocations (a
// picture whose header states far more than the file holds) are findings.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "colourscale.h"
#include "kcore.h"
#include "kimage.h"
#include "kimagefile.h"
#include "simcompiler.h"
#include "simmodeldata.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const char* name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ReadPicture(const char* name) {
  FreeImage(LoadImageFile(name));
}

void ReadColourScaleFile() {
  simmodeldata model;
  simcompiler compiler;
  compiler.model = &model;
  compiler.grid = &model.grid;
  ReadColourScale(compiler, kstring("scale.txt"));
}

void ReadStartConfiguration() {
  FILE* file = std::fopen("kstart.kcf", "r");
  if (!file) return;
  kconfig config;
  ParseConfigurationFile(file, config);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "orvane-namedfile-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  fs::current_path(pattern);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 4) {
    case 0:
      WriteFile("picture.bmp", file, length);
      ReadPicture("picture.bmp");
      break;
    case 1:
      WriteFile("picture.png", file, length);
      ReadPicture("picture.png");
      break;
    case 2:
      WriteFile("scale.txt", file, length);
      ReadColourScaleFile();
      break;
    default:
      WriteFile("kstart.kcf", file, length);
      ReadStartConfiguration();
      break;
  }
  return 0;
}
