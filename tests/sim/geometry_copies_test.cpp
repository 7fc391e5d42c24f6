// Arrays skip the copies that cannot change the grid (outside it, or writing
// what the copy before wrote). Whatever they skip, the grid must be the one
// that painting every copy gives: each array here is compared with the same
// copies written out one by one, each an entity moved to the copy's place.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "geometry_harness.h"

namespace {

struct arraycase {
    const char* name;
    int counts[3];
    float steps[3][3];
    const char* body;  // the array's body lines, without "end"
};

// A float as text that reads back as the same float.
std::string Exact(float v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(v));
    return text;
}

std::string ArrayLines(const arraycase& c) {
    std::string line = "array";
    for (int a = 0; a < 3; ++a)
        line += " " + std::to_string(c.counts[a]) + " " + Exact(c.steps[a][0]) + ";" + Exact(c.steps[a][1]) + ";" +
                Exact(c.steps[a][2]);
    return line + "\n" + c.body + "end\n";
}

// Every copy placed as painting the array places it: layer i moved by i
// times the third step at once, rows and copies by running float sums.
std::string WrittenOut(const arraycase& c) {
    std::string lines;
    int entity = 0;
    for (int i = 0; i < c.counts[2]; ++i) {
        float layer[3];
        for (int r = 0; r < 3; ++r) layer[r] = 0.0f + static_cast<float>(i) * c.steps[2][r];
        float row[3] = {layer[0], layer[1], layer[2]};
        for (int j = 0; j < c.counts[1]; ++j) {
            float copy[3] = {row[0], row[1], row[2]};
            for (int k = 0; k < c.counts[0]; ++k) {
                lines += "entity copy" + std::to_string(entity++) + "\norigin " + Exact(copy[0]) + ";" +
                         Exact(copy[1]) + ";" + Exact(copy[2]) + "\n" + c.body + "end\n";
                for (int r = 0; r < 3; ++r) copy[r] = copy[r] + c.steps[0][r];
            }
            for (int r = 0; r < 3; ++r) row[r] = row[r] + c.steps[1][r];
        }
    }
    return lines;
}

struct painted {
    std::vector<int32_t> codes;
    std::vector<int32_t> arbitrarycounts;
};

painted Paint(const std::string& body) {
    geometryharness h(14, 11, 4);
    h.AddConstant("vacuum", 0xffffff);
    h.AddConstant("glass", 0x8080ff);
    h.AddConstant("metal", 0x808080);
    h.AddArbitrary("disp", 1, 0, 0xff8000);
    EXPECT_TRUE(h.Run("parallelogram vacuum\n" + body + "$$limits\n"));
    EXPECT_EQ(h.Log().find("error"), std::string::npos) << h.Log();
    painted p;
    for (int z = 0; z < h.grid.nnodesz; ++z)
        for (int x = 0; x < h.grid.nnodesx; ++x)
            for (int y = 0; y < h.grid.nnodesy; ++y) p.codes.push_back(h.Code(x, y, z));
    for (int a = 0; a < h.grid.narbitrary; ++a) p.arbitrarycounts.push_back(h.grid.arbitrary[a].nnodes);
    return p;
}

TEST(GeometryCopies, ArraysPaintAsEveryCopyWouldInTurn) {
    const arraycase cases[] = {
        {"tiny steps, two materials overlapping",
         {1500, 1, 1},
         {{0.0137f, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         "sphere glass 0.3;4.5;0.7 1.7\nsphere metal 0.9;4.5;0.7 0.6\n"},
        {"tiny diagonal steps of a box",
         {2500, 1, 1},
         {{0.0041f, 0.0029f, 0.0013f}, {0, 0, 0}, {0, 0, 0}},
         "parallelogram glass 1.2;1.1;0.3 1.5;0;0 0;0.7;0 0;0;1.1\n"},
        {"a row of rows of cylinders",
         {60, 50, 1},
         {{0.051f, 0, 0}, {0.013f, 0.037f, 0}, {0, 0, 0}},
         "cylinder metal 1;1;0.5 1;1;2.5 0.9\n"},
        {"layers of rows of copies",
         {12, 10, 9},
         {{0.21f, 0, 0}, {0, 0.33f, 0}, {0.03f, 0.05f, 0.17f}},
         "sphere glass 2.2;2.2;0.6 0.8\n"},
        {"steps either side of half a node",
         {40, 30, 1},
         {{0.4999f, 0, 0}, {0.5001f, 0.2f, 0}, {0, 0, 0}},
         "sphere glass 0.5;0.5;0.5 0.7\n"},
        {"copies coming back into the grid from outside",
         {3000, 1, 1},
         {{-0.0071f, 0.0002f, 0}, {0, 0, 0}, {0, 0, 0}},
         "sphere glass 20.3;3.3;0.5 1\n"},
        {"an array and a rotation in the body",
         {200, 1, 1},
         {{0.031f, 0.017f, 0}, {0, 0, 0}, {0, 0, 0}},
         "array 5 0;0.3;0\nsphere glass 1;1;0.6 0.7\nend\n"
         "rotation 0.3 4 3;3;0\nparallelogram metal 3;2;0.5 1;0;0 0;1;0 0;0;0\nend\n"},
        {"a dispersive material counted node by node",
         {700, 1, 1},
         {{0.011f, 0.001f, 0}, {0, 0, 0}, {0, 0, 0}},
         "sphere disp 1;3;0.8 1.3\nsphere glass 1.5;3;0.8 0.5\n"},
    };
    for (const arraycase& c : cases) {
        SCOPED_TRACE(c.name);
        const painted skipped = Paint(ArrayLines(c));
        const painted every = Paint(WrittenOut(c));
        EXPECT_EQ(skipped.codes, every.codes);
        EXPECT_EQ(skipped.arbitrarycounts, every.arbitrarycounts);
        size_t changed = 0;
        for (int32_t code : every.codes) changed += code != 0;
        EXPECT_GT(changed, 0u);  // the copies reached the grid
    }
}

}  // namespace
