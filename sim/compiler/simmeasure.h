#pragma once
// One measurement of a run: its zone, its type, its period and its output.
#include <cstdint>
#include <cstdio>

#include "kmatrix.h"
#include "kstring.h"
#include "wholerecords.h"

// Measurement type codes; bit 0x80 marks the binary forms.
constexpr uint8_t MEASURE_MEAN = 1;
constexpr uint8_t MEASURE_MEANSQUARE = 2;
constexpr uint8_t MEASURE_DUMP = 4;
constexpr uint8_t MEASURE_IMAGE = 8;
constexpr uint8_t MEASURE_BINARY_DUMP = 132;
constexpr uint8_t MEASURE_FULL_BINARY_DUMP = 140;
constexpr uint8_t MEASURE_BINARY_BIT = 0x80;

struct simmeasure {
  kmatrix origin;           // 3 x 1: first node of the zone, node units
  kmatrix axis1;            // 3 x 1 vectors spanning the zone
  kmatrix axis2;
  kmatrix axis3;
  FILE* outfile = nullptr;  // open output file; null for images
  kstring filename;         // its name, for the warning when it cannot be written whole
  // From the compilation until the run empties it (EmptyMeasureFiles) the
  // file is only held, its old content intact (heldfiles.h); `created`: the
  // compilation made it, and it goes again when the run does not start.
  bool held = false;
  bool created = false;
  uint8_t typecode = 0;
  int32_t period = 1;       // a sample every `period` steps
  kstring measurename;      // images: the description file's folder (in a batch the output base and "_") + the name
  uint8_t quantity = 0;     // images: the quantity drawn
  wholerecords records;     // where outfile's whole records end, and its first failed write

  simmeasure() = default;
  simmeasure(const simmeasure&) = delete;
  simmeasure& operator=(const simmeasure&) = delete;
  ~simmeasure();
};
