// Painting measures its work (paintwork.h). Nested copies past the budget
// fail the section with an error naming, by its line, the outermost object
// being painted; a lattice with a copy on every node stays well within it.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "geometry_harness.h"
#include "paintwork.h"

namespace {

TEST(GeometryPaintWork, NestedCopiesPastTheBudgetFailNamingTheOutermostLine) {
    geometryharness h(10, 10, 10);
    h.AddConstant("glass", 0xc08040);
    // Line 1 is the section header. The arrays' steps never repeat each
    // other, so every pair of copies lands somewhere new.
    const std::string body =
        "sphere glass 1.5;1.5;1.5 0\n"
        "entity lattice\n"
        "array 2147483647 0.5;0;0\n"
        "array 2147483647 -0.21;0;0\n"
        "sphere glass 0.5;7.5;0.5 0\n"
        "end\nend\nend\n$$limits\n";
    EXPECT_FALSE(h.Run(body));
    const std::string log = h.Log();
    const std::string expected = "error : line 3 (\"entity lattice\") : painting the geometry up to this object takes more than " +
                                 std::to_string(PaintWorkBudget(10 * 10 * 10)) + " units of work";
    EXPECT_NE(log.find(expected), std::string::npos) << log;

    // The next section's painting is measured afresh.
    geometryharness next(10, 10, 10);
    const int32_t metal = next.AddConstant("metal", 0x808080);
    EXPECT_TRUE(next.Run("sphere metal 2.5;2.5;0.5 0\n$$limits\n")) << next.Log();
    EXPECT_EQ(next.Code(2, 2, 0), metal);
    EXPECT_EQ(next.Log().find("error"), std::string::npos);
}

// The budget grows with the grid: a lattice of a copy on every node, on a
// grid whose copies need more than the smallest budget, paints in full.
TEST(GeometryPaintWork, ALatticeOfACopyOnEveryNodePaintsInFull) {
    geometryharness h(600, 400, 1);
    const int32_t glass = h.AddConstant("glass", 0xc08040);
    ASSERT_TRUE(h.Run("array 600 1;0;0 400 0;1;0\nsphere glass 0.5;0.5;0.5 0\nend\n$$limits\n")) << h.Log();
    EXPECT_EQ(h.Painted(glass).size(), 600u * 400u);
}

// Layered and overlapping structures paint in full: twenty boxes each
// covering the whole grid, alternating two materials, leave the last one's
// (a grid of one plane, where a box costs the most per node).
TEST(GeometryPaintWork, TwentyBodiesOverTheWholeGridPaintInFull) {
    geometryharness h(300, 240, 1);
    const int32_t glass = h.AddConstant("glass", 0xc08040);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    std::string body;
    for (int k = 0; k < 20; ++k)
        body += std::string("parallelogram ") + (k % 2 ? "metal" : "glass") + " -1;-1;-1 302;0;0 0;242;0 0;0;3\n";
    ASSERT_TRUE(h.Run(body + "$$limits\n")) << h.Log();
    EXPECT_EQ(h.Painted(metal).size(), 300u * 240u);
    EXPECT_TRUE(h.Painted(glass).empty());
}

// A stop asked while a section paints (the run being compiled is stopped)
// gives the painting up at its next check, long before the budget, and the
// section fails saying so; unasked, the same watch changes nothing.
TEST(GeometryPaintWork, AStopAskedGivesThePaintingUpAtOnce) {
    const std::string lattice =
        "entity lattice\n"
        "array 2147483647 0.5;0;0\n"
        "array 2147483647 -0.21;0;0\n"
        "sphere glass 0.5;7.5;0.5 0\n"
        "end\nend\nend\n$$limits\n";
    std::atomic<uint8_t> flags{0};
    {
        geometryharness h(10, 10, 10);
        h.AddConstant("glass", 0xc08040);
        flags.store(2);
        const paintworkstop stop(flags, 2 | 4);
        const uint64_t before = paintworkdone;
        EXPECT_FALSE(h.Run(lattice));
        EXPECT_LT(paintworkdone - before, PaintWorkBudget(10 * 10 * 10) / 1000);
        const std::string log = h.Log();
        EXPECT_NE(log.find("error : the compilation was stopped while it painted the geometry"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("units of work"), std::string::npos) << log;
    }
    // Other bits of the flags, or none, or no watch: painted in full.
    for (const uint8_t bits : {uint8_t{1}, uint8_t{0}}) {
        geometryharness h(10, 10, 10);
        const int32_t glass = h.AddConstant("glass", 0xc08040);
        flags.store(bits);
        const paintworkstop stop(flags, 2 | 4);
        EXPECT_TRUE(h.Run("sphere glass 2.5;2.5;0.5 0\n$$limits\n")) << h.Log();
        EXPECT_EQ(h.Code(2, 2, 0), glass);
    }
    flags.store(2);
    geometryharness h(10, 10, 10);
    const int32_t glass = h.AddConstant("glass", 0xc08040);
    EXPECT_TRUE(h.Run("sphere glass 2.5;2.5;0.5 0\n$$limits\n")) << h.Log();
    EXPECT_EQ(h.Code(2, 2, 0), glass);
}

}  // namespace
