#pragma once
// The part of a simulation model that a compilation fills: the grid, the output
// base name and the measurement records. The simulation model item derives
// from it, so a model can be handed to the compiler directly.
#include <cstdint>

#include "kstring.h"
#include "outputdoor.h"
#include "outputlock.h"
#include "simgrid.h"
#include "unwrittenfiles.h"
#include "vectorcolours.h"

struct simmeasure;  // simmeasure.h
struct simmodeldata;

// Destroys the measurement records (closing their files); measures := null, nmeasures := 0.
void DestroyMeasures(simmodeldata& model);

struct simmodeldata {
  simgrid grid;
  kstring outputbase;                // base of every output file name
  simmeasure* measures = nullptr;    // new simmeasure[nmeasures]; released with delete[]
  int32_t nmeasures = 0;
  // How E, H and Poynting-vector pictures map components to channels; the
  // program sets it once, at creation, to its build's choice.
  vectorcolours vectorvariant = vectorcolours::halved;
  // Output files of the run (from its compilation on) that could not be
  // written whole; cleared when a compilation starts.
  unwrittenfiles unwritten;
  // The run's hold on its output base, from its compilation to its end.
  outputlock outputs;
  // The files the run reads, and those it writes besides its outputs (its
  // log, its locks): no output is written over one (outputdoor.h). Filled
  // by the compilation, cleared when the next one starts.
  runfiles files;
  // What ends the run's waits on the readers of its FIFOs, one clock for
  // all of them; set when a run starts.
  outputstop outputwaits;
  stopclock waitclock;

  // The rules that every output of the run passes by.
  outputrules OutputRules() const { return outputrules{&files, outputwaits}; }

  simmodeldata() = default;
  simmodeldata(const simmodeldata&) = delete;
  simmodeldata& operator=(const simmodeldata&) = delete;
  ~simmodeldata() {
    DestroyMeasures(*this);
    FreeGrid(grid);
  }
};
