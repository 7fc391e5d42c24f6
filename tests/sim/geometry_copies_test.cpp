// Arrays skip the copies that cannot change the grid (outside it, or writing
// what the copy before wrote). Whatever they skip, the grid must be the one
// that painting every copy gives: each array here is compared with the same
// copies written out one by one, each an entity moved to the copy's place.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compilerlines.h"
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
        line.append(" ").append(std::to_string(c.counts[a])).append(" ").append(Exact(c.steps[a][0]))
            .append(";").append(Exact(c.steps[a][1])).append(";").append(Exact(c.steps[a][2]));
    return line + "\n" + c.body + "end\n";
}

// The translations of every copy, in the order painting the array places
// them from `base`: layer i moved by i times the third step at once, rows
// and copies by running float sums.
std::vector<std::array<float, 3>> Placements(const int counts[3], const float steps[3][3],
                                             const std::array<float, 3>& base) {
    std::vector<std::array<float, 3>> placed;
    for (int i = 0; i < counts[2]; ++i) {
        std::array<float, 3> row;
        for (int r = 0; r < 3; ++r) row[r] = base[r] + static_cast<float>(i) * steps[2][r];
        for (int j = 0; j < counts[1]; ++j) {
            std::array<float, 3> copy = row;
            for (int k = 0; k < counts[0]; ++k) {
                placed.push_back(copy);
                for (int r = 0; r < 3; ++r) copy[r] = copy[r] + steps[0][r];
            }
            for (int r = 0; r < 3; ++r) row[r] = row[r] + steps[1][r];
        }
    }
    return placed;
}

// Every placed copy as an entity moved to its place.
std::string EntitiesAt(const std::vector<std::array<float, 3>>& placed, const std::string& body) {
    std::string lines;
    int entity = 0;
    for (const auto& at : placed)
        lines += "entity copy" + std::to_string(entity++) + "\norigin " + Exact(at[0]) + ";" + Exact(at[1]) + ";" +
                 Exact(at[2]) + "\n" + body + "end\n";
    return lines;
}

std::string WrittenOut(const arraycase& c) {
    return EntitiesAt(Placements(c.counts, c.steps, {0.0f, 0.0f, 0.0f}), c.body);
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
        // Rows stepping back over their copies by whole steps: with exact
        // sums only the last row is painted, every earlier one being
        // repeated by the rows after it.
        {"rows stepping back one copy",
         {60, 30, 1},
         {{1, 0, 0}, {-1, 0, 0}, {0, 0, 0}},
         "sphere glass 0.5;3.5;0.5 1\nsphere metal 30.5;6.5;0.5 1\n"},
        {"rows stepping back two half copies",
         {70, 12, 1},
         {{0.5f, 0.25f, 0}, {-1, -0.5f, 0}, {0, 0, 0}},
         "sphere glass 3.25;2.5;0.5 1.2\nsphere disp 4;2.5;0.5 0.8\n"},
        {"layers stepping back two rows",
         {3, 40, 10},
         {{0.375f, 0, 0}, {0, 1, 0}, {0, -2, 0}},
         "cylinder metal 1;0.5;0.5 3;0.5;0.5 0.7\n"},
        {"rows stepping back, too few copies to repeat the earlier rows",
         {20, 40, 1},
         {{1, 0, 0}, {-1, 0, 0}, {0, 0, 0}},
         "sphere glass 0.5;3.5;0.5 1\n"},
        {"rows stepping back by steps whose sums round",
         {60, 30, 1},
         {{0.1f, 0, 0}, {-0.2f, 0, 0}, {0, 0, 0}},
         "sphere glass 0.5;4.5;0.5 1\n"},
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

// Arrays in the body of arrays: each inner array is placed from the outer
// copy it belongs to, so its copies are running sums starting at that
// copy's place. Every copy of every level is written out one by one here.
TEST(GeometryCopies, NestedArraysPaintAsEveryCopyWouldInTurn) {
    struct level {
        int counts[3];
        float steps[3][3];
    };
    struct nestedcase {
        const char* name;
        std::vector<level> levels;  // outermost first
        const char* body;
    };
    const nestedcase cases[] = {
        {"inner copies walking back across the grid and out of it",
         {{{9, 1, 1}, {{1.3f, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{12, 1, 1}, {{-0.9f, 0.4f, 0}, {0, 0, 0}, {0, 0, 0}}}},
         "sphere glass 3;1;0.6 0.7\nsphere metal 3.4;1.2;0.6 0.3\n"},
        {"zero and negative steps, a rotation in the body",
         {{{4, 3, 1}, {{0, 0, 0}, {-2.1f, 1.7f, 0}, {0, 0, 0}}}, {{7, 1, 1}, {{1.1f, -0.3f, 0.2f}, {0, 0, 0}, {0, 0, 0}}}},
         "cylinder metal 5;2;0.5 5;3;0.5 0.6\nrotation 0.7 3 6;4;0\nparallelogram glass 6;2;0.5 1;0;0 0;0.5;0 0;0;0\nend\n"},
        {"tiny inner steps inside large outer ones",
         {{{6, 1, 1}, {{2.2f, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}}}, {{40, 5, 1}, {{0.013f, 0, 0}, {0, -0.61f, 0}, {0, 0, 0}}}},
         "sphere glass 1;8;0.6 0.8\nsphere disp 1.5;8;0.6 0.4\n"},
        {"outer copies coming in from outside, inner ones going back out",
         {{{30, 1, 1}, {{-1.7f, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{25, 1, 1}, {{1.9f, 0.1f, 0}, {0, 0, 0}, {0, 0, 0}}}},
         "sphere glass 30;4;0.5 1\n"},
        // Copies stepping back over the row of copies they hold by whole
        // steps: with exact sums only the last copy is painted.
        {"copies stepping back one inner copy",
         {{{30, 1, 1}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{60, 1, 1}, {{-1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
         "sphere glass 0.5;2.5;0.5 1\nsphere metal 20.5;5.5;0.5 1.3\n"},
        {"copies stepping back two half inner copies",
         {{{30, 1, 1}, {{1, 0.5f, 0}, {0, 0, 0}, {0, 0, 0}}}, {{80, 1, 1}, {{-0.5f, -0.25f, 0}, {0, 0, 0}, {0, 0, 0}}}},
         "sphere disp 2.5;3;0.5 1\n"},
        {"copies stepping back, a part of the body beyond the inner copies' reach",
         {{{30, 1, 1}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{50, 1, 1}, {{-1, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
         "sphere glass 0.5;2.5;0.5 1\nsphere metal 60.5;5.5;0.5 1.3\n"},
        {"three levels, layers and steps too small to move",
         {{{5, 1, 1}, {{3, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
          {{4, 1, 2}, {{0, 2.5f, 0}, {0, 0, 0}, {0.2f, 0, 1.3f}}},
          {{6, 1, 1}, {{-0.8f, 1e-30f, 0.3f}, {0, 0, 0}, {0, 0, 0}}}},
         "sphere metal 4;1;0.3 0.9\n"},
    };
    for (const nestedcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string nested = c.body;
        for (auto l = c.levels.rbegin(); l != c.levels.rend(); ++l)
            nested = ArrayLines(arraycase{"", {l->counts[0], l->counts[1], l->counts[2]},
                                          {{l->steps[0][0], l->steps[0][1], l->steps[0][2]},
                                           {l->steps[1][0], l->steps[1][1], l->steps[1][2]},
                                           {l->steps[2][0], l->steps[2][1], l->steps[2][2]}},
                                          nested.c_str()});
        std::vector<std::array<float, 3>> placed{{0.0f, 0.0f, 0.0f}};
        for (const level& l : c.levels) {
            std::vector<std::array<float, 3>> inner;
            for (const auto& at : placed)
                for (const auto& copy : Placements(l.counts, l.steps, at)) inner.push_back(copy);
            placed = inner;
        }
        const painted skipped = Paint(nested);
        const painted every = Paint(EntitiesAt(placed, c.body));
        EXPECT_EQ(skipped.codes, every.codes);
        EXPECT_EQ(skipped.arbitrarycounts, every.arbitrarycounts);
        size_t changed = 0;
        for (int32_t code : every.codes) changed += code != 0;
        EXPECT_GT(changed, 0u);
    }
}

}  // namespace

namespace {

// Turn products that come back exactly onto an earlier one repeat from then
// on, and a rotation paints only one cycle and the remainder of the last.
// Its grid must be the one that painting every copy in turn gives, here
// painted by the test itself with the running products of the turn.
TEST(GeometryCopies, RotationsWhoseTurnsRepeatPaintAsEveryCopyWould) {
    const char* const angle = "0.785398163";  // a quarter of pi: its float products cycle
    const std::string shapes[2] = {"sphere glass 9;5.5;0.5 2.6", "sphere metal 8;6.2;0.5 1.2"};
    for (const int count : {20003, 16389, 9999, 12346}) {
        SCOPED_TRACE(count);
        const painted skipped = Paint(std::string("rotation ") + angle + " " + std::to_string(count) +
                                      " 6;6;0 0;0;1\n" + shapes[0] + "\n" + shapes[1] + "\nend\n");
        geometryharness h(14, 11, 4);
        h.AddConstant("vacuum", 0xffffff);
        h.AddConstant("glass", 0x8080ff);
        h.AddConstant("metal", 0x808080);
        h.AddArbitrary("disp", 1, 0, 0xff8000);
        ASSERT_TRUE(h.Run("parallelogram vacuum\n$$limits\n"));
        GeometryEntity body;
        for (const std::string& line : shapes) {
            const std::vector<kstring> words = kstring::Tokenize(kstring(line.c_str()));
            GeometryFunctor* shape = CreateGeometryObject(static_cast<uint32_t>(words.size()), words.data());
            ASSERT_NE(shape, nullptr);
            ASSERT_TRUE(shape->Parse(nullptr, kstring(line.c_str()), static_cast<uint32_t>(words.size()), words.data()));
            body.children.push_back(shape);
        }
        float reduced = 0;
        ASSERT_TRUE(ScanFloat(kstring(angle), reduced));
        kmatrix turn, product(4, 4, 1);
        const kmatrix root(4, 4, 1);
        kmatrix::MakeRotation(turn, reduced, Column3(vect3r{6, 6, 0}), Column3(vect3r{0, 0, 1}));
        for (int i = 0; i < count; ++i) {
            const kmatrix placed = kmatrix::Product(root, product);
            body.Paint(&placed);
            product = kmatrix::Product(turn, product);
        }
        std::vector<int32_t> every;
        for (int z = 0; z < h.grid.nnodesz; ++z)
            for (int x = 0; x < h.grid.nnodesx; ++x)
                for (int y = 0; y < h.grid.nnodesy; ++y) every.push_back(h.Code(x, y, z));
        EXPECT_EQ(skipped.codes, every);
    }
}

}  // namespace
