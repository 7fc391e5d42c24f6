#pragma once
// Runs description fixtures of tests/data/limits-sources through the compiler
// (compilerrun), and the limits and sources readers on their own.
//
// Expected logs (.expected) hold the log byte for byte; a line that begins
// with "2D|" or "3D|" belongs to that build only.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "buildmarkedlog.h"
#include "compilerrun.h"
#include "kstring.h"
#include "simcompiler.h"
#include "simgrid.h"
#include "simmodeldata.h"
#include "tempdir.h"

class limitssourcesrun : public compilerrun {
public:
  static std::string FixturePath(const std::string& name) { return compilerrun::FixturePath(name, "limits-sources"); }

  void CopyFixture(const std::string& name) { compilerrun::CopyFixture(name, "limits-sources"); }

  // Prepares a grid as the earlier sections would leave it: every node of
  // constant material 0, whose record it points at.
  void PaintedGrid(int32_t nx, int32_t ny, int32_t nz, float finaltime = 1e-10f) {
    simgrid& g = model.grid;
    g.nnodesx = nx;
    g.nnodesy = ny;
    g.nnodesz = nz;
    g.xpitch = g.ypitch = g.zpitch = 1e-3f;
    g.tpitch = 1e-12f;
    g.finaltime = finaltime;
    g.omega = 6.2831855f / g.tpitch;
    AllocateNodes(g);
    g.nmaterials = 1;
    g.materials = static_cast<simmaterial*>(std::calloc(1, sizeof(simmaterial)));
    for (int32_t z = 0; z < g.nnodesz; ++z)
      for (int64_t i = 0; i < PlaneNodeCount(g); ++i) {
        g.nodes[z][i].nodecode = 0;
        g.nodes[z][i].data = g.materials;
      }
  }

  // Runs the limits and sources readers on a fixture that starts at its
  // $$limits header, as the geometry reader leaves the file. False as soon
  // as one fails.
  bool RunLimitsAndSources(const std::string& name) {
    compiler.model = &model;
    compiler.grid = &model.grid;
    currentcompiler = &compiler;
    compiler.logfile = std::fopen("compilation_log.txt", "w+");
    compiler.simfile = std::fopen(name.c_str(), "r");
    const bool ok = ReadLimitsSection(compiler) && ReadSourcesSection(compiler);
    std::fclose(compiler.logfile);
    compiler.logfile = nullptr;
    return ok;
  }

  // The expected log of a fixture for this build.
  static std::string ExpectedLog(const std::string& name) {
    return LinesOfThisBuild(tempdir::ReadAll(FixturePath(name + ".expected")));
  }
};
