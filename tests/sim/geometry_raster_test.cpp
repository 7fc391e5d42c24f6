// Rasterisers on small grids: exactly the expected nodes, boundary cases,
// the last painter winning and the node counts of arbitrary materials.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "geometry_harness.h"
#include "rasterisers.h"

namespace {

constexpr int32_t kCode = 1;

struct rastercase {
    const char* name;
    std::function<void(simgrid&)> paint;
    nodeset expected;  // in three dimensions; cut to the grid before comparing
};

TEST(GeometryRaster, ShapesPaintExactlyTheExpectedNodes) {
    const rastercase cases[] = {
        {"default parallelogram covers the grid",
         [](simgrid& g) {
             PaintParallelogram(g, nullptr, kCode, {0.5f, 0.5f, 0.5f},
                                {g.nnodesx - 1.0f, 0, 0}, {0, g.nnodesy - 1.0f, 0},
                                {0, 0, g.nnodesz - 1.0f});
         },
         Box(0, 11, 0, 9, 0, 7)},
        {"box from 2.5 with edges 3 covers nodes 2 to 6",
         [](simgrid& g) {
             PaintParallelogram(g, nullptr, kCode, {2.5f, 2.5f, 2.5f}, {3, 0, 0}, {0, 3, 0},
                                {0, 0, 3});
         },
         Box(2, 6, 2, 6, 2, 6)},
        {"flat parallelogram at z 4.5 covers planes 4 to 6",
         [](simgrid& g) {
             PaintParallelogram(g, nullptr, kCode, {1.5f, 1.5f, 4.5f}, {1, 0, 0}, {0, 1, 0},
                                {0, 0, 0});
         },
         Box(1, 3, 1, 3, 4, 6)},
        {"zero edges become unit z edges",
         [](simgrid& g) {
             PaintParallelogram(g, nullptr, kCode, {1.5f, 1.5f, 0.5f}, {2, 0, 0}, {0, 0, 0},
                                {0, 0, 0});
         },
         Box(1, 4, 1, 1, 0, 3)},
        {"box partly outside the grid keeps the inside part",
         [](simgrid& g) {
             PaintParallelogram(g, nullptr, kCode, {-1.5f, 8.5f, 0.5f}, {3, 0, 0}, {0, 3, 0},
                                {0, 0, 1});
         },
         Box(0, 2, 8, 9, 0, 2)},
        {"sphere of radius 0 writes its centre node",
         [](simgrid& g) { PaintSphere(g, nullptr, kCode, {5, 5, 5}, 0); },
         {{5, 5, 5}}},
        {"sphere of radius 0 in plane 0",
         [](simgrid& g) { PaintSphere(g, nullptr, kCode, {5, 5, 0}, 0); },
         {{5, 5, 0}}},
        {"sphere of radius 1 writes the centre and its face neighbours",
         [](simgrid& g) { PaintSphere(g, nullptr, kCode, {5.5f, 5.5f, 5.5f}, 1); },
         {{5, 5, 5}, {4, 5, 5}, {6, 5, 5}, {5, 4, 5}, {5, 6, 5}, {5, 5, 4}, {5, 5, 6}}},
        {"sphere of radius 1 in plane 0",
         [](simgrid& g) { PaintSphere(g, nullptr, kCode, {5.5f, 5.5f, 0.5f}, 1); },
         {{5, 5, 0}, {4, 5, 0}, {6, 5, 0}, {5, 4, 0}, {5, 6, 0}, {5, 5, 1}}},
        {"negative radius paints nothing",
         [](simgrid& g) { PaintSphere(g, nullptr, kCode, {5.5f, 5.5f, 0.5f}, -1); },
         {}},
        {"cylinder of radius 0 writes its axis to one unit beyond the end",
         [](simgrid& g) {
             PaintCylinder(g, nullptr, kCode, {5.5f, 5.5f, 0.5f}, {5.5f, 5.5f, 4.5f}, 0);
         },
         Box(5, 5, 5, 5, 0, 5)},
        {"cylinder of radius 0 along x",
         [](simgrid& g) {
             PaintCylinder(g, nullptr, kCode, {2.5f, 3.5f, 0.5f}, {5.5f, 3.5f, 0.5f}, 0);
         },
         Box(2, 6, 3, 3, 0, 0)},
        {"cylinder with equal ends paints along z",
         [](simgrid& g) {
             PaintCylinder(g, nullptr, kCode, {2.5f, 3.5f, 0.5f}, {2.5f, 3.5f, 0.5f}, 0);
         },
         Box(2, 2, 3, 3, 0, 1)},
        {"negative cylinder radius paints nothing",
         [](simgrid& g) {
             PaintCylinder(g, nullptr, kCode, {2.5f, 3.5f, 0.5f}, {5.5f, 3.5f, 0.5f}, -1);
         },
         {}},
        {"cone of radius 0 writes its axis",
         [](simgrid& g) {
             PaintCone(g, nullptr, kCode, {5.5f, 5.5f, 0.5f}, {5.5f, 5.5f, 3.5f}, 0, 0);
         },
         Box(5, 5, 5, 5, 0, 4)},
        {"cone beginning at axis length + 1 paints nothing",
         [](simgrid& g) {
             PaintCone(g, nullptr, kCode, {5.5f, 5.5f, 0.5f}, {5.5f, 5.5f, 3.5f}, 2, 4);
         },
         {}},
        {"cone beginning beyond axis length + 1 paints nothing",
         [](simgrid& g) {
             PaintCone(g, nullptr, kCode, {5.5f, 5.5f, 0.5f}, {5.5f, 5.5f, 3.5f}, 2, 9);
         },
         {}},
    };
    for (const rastercase& c : cases) {
        geometryharness h(12, 10, 8);
        c.paint(h.grid);
        EXPECT_EQ(h.Painted(kCode), h.InGrid(c.expected)) << c.name;
        EXPECT_EQ(h.Painted(NODECODE_VOID).size() + h.Painted(kCode).size(),
                  static_cast<size_t>(12 * 10 * h.grid.nnodesz))
            << c.name;
    }
}

TEST(GeometryRaster, ConeDiscsGrowFromTheTipAndNegativeDiscsAreEmpty) {
    geometryharness h(12, 10, 1);
    // Axis along x from 3.5 to 7.5; discs before the tip have a negative
    // radius and stay empty.
    PaintCone(h.grid, nullptr, kCode, {3.5f, 5.5f, 0.5f}, {7.5f, 5.5f, 0.5f}, 1.0f, -1.4f);
    const nodeset painted = h.Painted(kCode);
    EXPECT_EQ(painted.count({2, 5, 0}), 0u);
    EXPECT_EQ(painted.count({3, 5, 0}), 1u);
    EXPECT_EQ(painted.count({8, 5, 0}), 1u);  // one unit beyond the base
    EXPECT_EQ(painted.count({9, 5, 0}), 0u);
    // Near the tip the disc is narrower than one node; near the base it
    // reaches the neighbouring rows.
    EXPECT_EQ(painted.count({3, 4, 0}), 0u);
    EXPECT_EQ(painted.count({8, 4, 0}), 1u);
}

TEST(GeometryRaster, CylinderCrossSectionStaysWithinItsRadius) {
    geometryharness h(12, 12, 12);
    PaintCylinder(h.grid, nullptr, kCode, {6.0f, 6.0f, 0.5f}, {6.0f, 6.0f, 2.5f}, 2.0f);
    for (const node3& n : h.Painted(kCode)) {
        // Every node touched holds a sample within distance 2 of the axis,
        // so its centre lies within 2 + half a diagonal.
        const float dx = n[0] + 0.5f - 6.0f, dy = n[1] + 0.5f - 6.0f;
        EXPECT_LE(dx * dx + dy * dy, 2.71f * 2.71f) << n[0] << "," << n[1];
    }
    // The four nodes around the axis are covered in every plane it passes.
    for (int z = 0; z < std::min(h.grid.nnodesz, 4); ++z)
        for (const node3 n : {node3{5, 5, z}, node3{6, 5, z}, node3{5, 6, z}, node3{6, 6, z}})
            EXPECT_EQ(h.Code(n[0], n[1], n[2]), kCode);
}

TEST(GeometryRaster, LastPainterWinsAndConstantNodesPointAtTheirMaterial) {
    geometryharness h(6, 6, 6);
    const int32_t glass = h.AddConstant("glass", 0x112233);
    const int32_t metal = h.AddConstant("metal", 0x445566);
    PaintParallelogram(h.grid, &h.grid.materials[glass], glass, {0.5f, 0.5f, 0.5f}, {5, 0, 0},
                       {0, 5, 0}, {0, 0, h.grid.nnodesz - 1.0f});
    PaintSphere(h.grid, &h.grid.materials[metal], metal, {2.5f, 2.5f, 0.5f}, 0);
    EXPECT_EQ(h.Code(2, 2, 0), metal);
    EXPECT_EQ(h.Data(2, 2, 0), &h.grid.materials[metal]);
    EXPECT_EQ(h.Code(3, 2, 0), glass);
    EXPECT_EQ(h.Data(3, 2, 0), &h.grid.materials[glass]);
    EXPECT_EQ(MaterialOfCode(h.grid, glass), &h.grid.materials[glass]);
    EXPECT_EQ(MaterialOfCode(h.grid, NODECODE_VOID), nullptr);
    EXPECT_EQ(MaterialOfCode(h.grid, 0x50000), nullptr);
}

TEST(GeometryRaster, ArbitraryNodeCountsFollowEveryWrite) {
    geometryharness h(6, 6, 1);
    const int32_t drude = h.AddArbitrary("drude", 1, 0, 0x010101);
    const int32_t lorentz = h.AddArbitrary("lorentz", 0, 0, 0x020202);
    auto box = [&](int32_t code, float x, float y, float size) {
        PaintParallelogram(h.grid, nullptr, code, {x, y, 0.5f}, {size, 0, 0}, {0, size, 0},
                           {0, 0, 0});
    };
    box(drude, 0.5f, 0.5f, 1);  // nodes 0 to 2 along x and y
    EXPECT_EQ(h.grid.arbitrary[0].nnodes, 9);
    box(drude, 0.5f, 0.5f, 1);  // the same nodes again
    EXPECT_EQ(h.grid.arbitrary[0].nnodes, 9);
    box(lorentz, 1.5f, 1.5f, 1);  // nodes 1 to 3: takes four of them
    EXPECT_EQ(h.grid.arbitrary[0].nnodes, 5);
    EXPECT_EQ(h.grid.arbitrary[1].nnodes, 9);
    box(NODECODE_VOID, 0.5f, 0.5f, 5);  // an eraser over everything
    EXPECT_EQ(h.grid.arbitrary[0].nnodes, 0);
    EXPECT_EQ(h.grid.arbitrary[1].nnodes, 0);
    EXPECT_EQ(h.Painted(NODECODE_VOID).size(), 36u);
}

TEST(GeometryRaster, HugeShapesEndAndKeepToTheGrid) {
    geometryharness h(10, 10, 4);
    // A radius far larger than the grid covers every node without visiting
    // the lattice outside it.
    PaintSphere(h.grid, nullptr, kCode, {5.5f, 5.5f, 0.5f}, 100000.0f);
    EXPECT_EQ(h.Painted(kCode).size(), static_cast<size_t>(100 * h.grid.nnodesz));
    // Shapes reaching far beyond the grid spend no time outside it.
    PaintParallelogram(h.grid, nullptr, 4, {-1e5f, -1e5f, 0.5f}, {2e5f, 0, 0}, {0, 2e5f, 0},
                       {0, 0, h.grid.nnodesz - 1.0f});
    EXPECT_EQ(h.Painted(4).size(), static_cast<size_t>(100 * h.grid.nnodesz));
    PaintCylinder(h.grid, nullptr, 5, {5.5f, 5.5f, -1e5f}, {5.5f, 5.5f, 1e5f}, 1e4f);
    EXPECT_EQ(h.Painted(5).size(), static_cast<size_t>(100 * h.grid.nnodesz));
    // Radii beyond the float resolution of the sampling steps end, and paint
    // what their samples reach. The sphere's lattice starts at -r, 1e30 units
    // away, where a step of 1 rounds back onto the same sample: it never
    // comes near the grid.
    PaintSphere(h.grid, nullptr, 2, {5.5f, 5.5f, 0.5f}, 1e30f);
    EXPECT_TRUE(h.Painted(2).empty());
    // Discs far wider than the grid cover its whole cross-section where they
    // cross it, however their rows' first sample, 1e29 units or more away,
    // rounds: the cylinder's discs stand at x = 0, 0.7 and 1.4 (less than one
    // unit beyond its end), the cone's at y = 0 (radius 0: the tip's node),
    // 0.7 and 1.4 (radii 3.5e29 and 7e29).
    const int32_t lastz = h.grid.nnodesz - 1;
    PaintCylinder(h.grid, nullptr, 3, {0, 0, 0}, {1, 0, 0}, 1e30f);
    EXPECT_EQ(h.Painted(3), Box(0, 1, 0, 9, 0, lastz));
    PaintCone(h.grid, nullptr, 6, {0, 0, 0}, {0, 1, 0}, 1e30f, 0);
    EXPECT_EQ(h.Painted(6), Box(0, 9, 0, 1, 0, lastz));
    EXPECT_EQ(h.Painted(5).size(), static_cast<size_t>(64 * h.grid.nnodesz));
}

// From a radius of 2^24 on, the unit steps of the sphere's lattice round
// (by two, or not at all): the painter jumps along the lattice instead of
// walking it up to 2^24 steps per axis. The nodes must be those of the
// plain walk, found here by walking every offset as a float running sum
// and keeping the ones whose samples land in the grid.
TEST(GeometryRaster, HugeSpheresPaintTheNodesOfTheirWalkedLattice) {
    struct hugesphere {
        const char* name;
        float radius;
        vect3r centre;
        size_t nodesperplane;  // how many the walk paints in each plane
    };
    const float r24 = 16777216.0f;
    const hugesphere cases[] = {
        {"the grid deep inside", r24, {5.5f, 5.5f, 0.5f}, 100},
        {"the low surface crosses the grid", r24 + 2.0f, {-r24 + 3.0f, 4.5f, 0.5f}, 40},
        {"the high surface crosses the grid", r24, {5.5f - r24, 4.5f, 0.5f}, 70},
        {"the first step rounds back: one corner sample", r24 + 4.0f, {5.5f, 5.5f, 0.5f}, 0},
    };
    for (const hugesphere& c : cases) {
        SCOPED_TRACE(c.name);
        geometryharness h(10, 10, 3);
        PaintSphere(h.grid, nullptr, kCode, c.centre, c.radius);
        // Offsets along one axis whose samples land inside the grid.
        const auto near = [&](float centre, int32_t n) {
            std::vector<float> offsets;
            for (float d = -c.radius; d <= c.radius && centre + d < n;) {
                if (centre + d >= 0.0f) offsets.push_back(d);
                const float next = d + 1.0f;
                if (next == d) break;
                d = next;
            }
            return offsets;
        };
        const std::vector<float> alongx = near(c.centre.x, h.grid.nnodesx);
        const std::vector<float> alongy = c.centre.y == c.centre.x ? alongx : near(c.centre.y, h.grid.nnodesy);
        const float r2 = c.radius * c.radius;
        nodeset expected;
        for (float dz : near(c.centre.z, h.grid.nnodesz))
            for (float dy : alongy)
                for (float dx : alongx)
                    if (dx * dx + dy * dy + dz * dz <= r2)
                        expected.insert({static_cast<int>(std::floor(c.centre.x + dx)),
                                         static_cast<int>(std::floor(c.centre.y + dy)),
                                         static_cast<int>(std::floor(c.centre.z + dz))});
        EXPECT_EQ(h.Painted(kCode), expected);
        EXPECT_EQ(expected.size(), c.nodesperplane * h.grid.nnodesz);
    }
}

}  // namespace
