#pragma once
// A small compilation context for the geometry tests: a grid of a chosen
// size, named materials with colours, a log file and a description file
// holding one $$geometry section, all in a temporary folder.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "geometryentity.h"
#include "geometrysection.h"
#include "materials.h"
#include "simcompiler.h"
#include "simgrid.h"
#include "tempdir.h"

using node3 = std::array<int, 3>;
using nodeset = std::set<node3>;

class geometryharness {
public:
    tempdir dir;
    simgrid grid;
    simcompiler compiler;

    geometryharness(int nx, int ny, int nz) {
        grid.nnodesx = nx;
        grid.nnodesy = ny;
        grid.nnodesz = nz;  // a two-dimensional build keeps one plane
        AllocateNodes(grid);
        compiler.grid = &grid;
        compiler.folder = (dir.path.string() + "/").c_str();
        compiler.logfile = std::fopen(dir.File("compilation_log.txt").c_str(), "w+");
        currentcompiler = &compiler;
    }
    ~geometryharness() {
        FreeGrid(grid);
        compiler.grid = nullptr;
    }

    // A constant index material; answers its code.
    int32_t AddConstant(const char* name, uint32_t rrggbb) {
        const int32_t code = grid.nmaterials;
        compiler.constantnames.push_back(kstring(name));
        grid.materials = static_cast<simmaterial*>(
            std::realloc(grid.materials, sizeof(simmaterial) * (grid.nmaterials + 1)));
        grid.materials[code] = simmaterial{};
        grid.nmaterials += 1;
        compiler.colourmap[code] = ColourFromRrggbb(rrggbb);
        return code;
    }

    // An arbitrary material (pole counts only matter for its code); answers its code.
    int32_t AddArbitrary(const char* name, int32_t neps, int32_t nmu, uint32_t rrggbb) {
        const int32_t index = grid.narbitrary;
        compiler.arbitrarynames.push_back(kstring(name));
        grid.arbitrary = static_cast<simarbitrarymaterial*>(std::realloc(
            grid.arbitrary, sizeof(simarbitrarymaterial) * (grid.narbitrary + 1)));
        grid.arbitrary[index] = simarbitrarymaterial{};
        grid.arbitrary[index].neps = neps;
        grid.arbitrary[index].nmu = nmu;
        grid.narbitrary += 1;
        const int32_t code = MakeNodeCode(ArbitraryKind(neps, nmu), index);
        compiler.colourmap[code] = ColourFromRrggbb(rrggbb);
        return code;
    }

    // Writes "$$geometry", the body and a following "$$limits" header, and
    // runs the section reader on it.
    bool Run(const std::string& body, bool withheader = true) {
        const std::string text = (withheader ? "$$geometry\n" : "") + body;
        return RunText(text);
    }
    bool RunText(const std::string& text) {
        const std::string path = dir.File("description.txt");
        tempdir::WriteAll(path, text);
        if (compiler.simfile != nullptr) std::fclose(compiler.simfile);
        compiler.simfile = std::fopen(path.c_str(), "r");
        return ReadGeometrySection(compiler);
    }

    // The next line the following section reader would read.
    std::string NextLine() {
        kstring line;
        line.ReadFileLine(compiler.simfile, 2000);
        return line.c_str();
    }

    std::string Log() {
        std::fflush(compiler.logfile);
        return tempdir::ReadAll(dir.File("compilation_log.txt"));
    }

    int32_t Code(int x, int y, int z) const { return grid.nodes[z][NodeEntry(grid, x, y)].nodecode; }
    void* Data(int x, int y, int z) const { return grid.nodes[z][NodeEntry(grid, x, y)].data; }

    // Every node that holds the code.
    nodeset Painted(int32_t code) const {
        nodeset found;
        for (int z = 0; z < grid.nnodesz; ++z)
            for (int x = 0; x < grid.nnodesx; ++x)
                for (int y = 0; y < grid.nnodesy; ++y)
                    if (Code(x, y, z) == code) found.insert({x, y, z});
        return found;
    }

    // The nodes of a set that exist in this grid (a two-dimensional build
    // keeps only plane 0).
    nodeset InGrid(const nodeset& nodes) const {
        nodeset kept;
        for (const node3& n : nodes)
            if (n[0] >= 0 && n[0] < grid.nnodesx && n[1] >= 0 && n[1] < grid.nnodesy && n[2] >= 0 &&
                n[2] < grid.nnodesz)
                kept.insert(n);
        return kept;
    }
};

// Every node of the box [x0, x1] x [y0, y1] x [z0, z1] (inclusive).
inline nodeset Box(int x0, int x1, int y0, int y1, int z0, int z1) {
    nodeset nodes;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            for (int z = z0; z <= z1; ++z) nodes.insert({x, y, z});
    return nodes;
}
