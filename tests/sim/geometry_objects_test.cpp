// Geometry sections read and painted through the section reader: painting
// order, entities placed by name, origin lines, arrays, rotations and the
// composition of their transforms.

#include <gtest/gtest.h>

#include "geometry_harness.h"

namespace {

// A case of the section-reading tests; only "metal" is compared, so other paint is not checked.
struct paintcase {
    const char* name;
    const char* body;  // lines of the section, without its header
    nodeset expected;  // nodes painted with "metal", in three dimensions
};

// Each case gets a fresh 16 x 12 x 4 grid holding only "metal". The expected set is cut by InGrid,
// so a two-dimensional build compares plane 0 alone.
void ExpectPaints(const paintcase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const paintcase& c = cases[i];
        geometryharness h(16, 12, 4);
        const int32_t metal = h.AddConstant("metal", 0x808080);
        EXPECT_TRUE(h.Run(std::string(c.body) + "$$limits\n")) << c.name;
        EXPECT_EQ(h.Painted(metal), h.InGrid(c.expected)) << c.name << "\n" << h.Log();
        EXPECT_EQ(RegisteredEntityCount(), 0u) << c.name;
    }
}

// Glass covers the whole grid first, then the radius-1 sphere paints its centre and face
// neighbours. Last, "nothing" names no material, so its box resets nodes to void: from 0.5 with
// edges 2 it covers nodes 0 to 3.
TEST(GeometryObjects, LastPainterWinsAndUnknownMaterialsErase) {
    geometryharness h(8, 8, 4);
    const int32_t glass = h.AddConstant("glass", 0x0000ff);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    ASSERT_TRUE(h.Run("parallelogram glass\n"
                      "sphere metal 3.5;3.5;0.5 1\n"
                      "parallelogram nothing 0.5;0.5;0.5 2;0;0 0;2;0 0;0;0\n"
                      "$$limits\n"));
    const nodeset erased = h.InGrid(Box(0, 3, 0, 3, 0, 2));  // a zero edge spans 1.5 along z
    // The node below the centre, (3, 3, -1), lies outside the grid, so only six of the seven are
    // listed.
    nodeset sphere = h.InGrid({{3, 3, 0}, {2, 3, 0}, {4, 3, 0}, {3, 2, 0}, {3, 4, 0}, {3, 3, 1}});
    for (const node3& n : erased) sphere.erase(n);
    EXPECT_EQ(h.Painted(NODECODE_VOID), erased);
    EXPECT_EQ(h.Painted(metal), sphere);
    // Every node left over is still glass: 64 per plane minus the void and metal ones.
    EXPECT_EQ(h.Painted(glass).size(),
              static_cast<size_t>(64 * h.grid.nnodesz) - erased.size() - sphere.size());
}

// In the first case c names a twice, so both copies land on node (7, 1, 0). In the second,
// position adds to origin: (2.5, 2.5) moved by (1, 2) gives node (3, 4).
TEST(GeometryObjects, EntitiesOriginsAndPlacementByName) {
    const paintcase cases[] = {
        {"a named entity is painted where defined and wherever named",
         "entity a\nsphere metal 1.5;1.5;0.5 0\nend\n"
         "entity b\norigin 3;0;0\na\nend\n"
         "entity c\norigin 6;0;0\na\na\nend\n",
         {{1, 1, 0}, {4, 1, 0}, {7, 1, 0}}},
        {"origin lines add up and move earlier objects of the body",
         "entity e\norigin 1;0;0\nsphere metal 2.5;2.5;0.5 0\nposition 0;2;0\nend\n",
         {{3, 4, 0}}},
        {"the root's origin lines move the whole section",
         "sphere metal 2.5;2.5;0.5 0\nposition 1;1;0\n", {{3, 3, 0}}},
        {"an origin line without a vector moves nothing",
         "origin\nsphere metal 2.5;2.5;0.5 0\n", {{2, 2, 0}}},
        {"a name that is not reserved replaces its keyword afterwards",
         "entity cone\nsphere metal 1.5;1.5;0.5 0\nend\n"
         "entity f\norigin 4;0;0\ncone metal 0;0;0 1;1;1 3\nend\n",
         {{1, 1, 0}, {5, 1, 0}}},
        {"a refused name leaves its body to the enclosing one",
         "entity g\nentity cube\nsphere metal 1.5;1.5;0.5 0\nend\nsphere metal 2.5;1.5;0.5 0\n",
         {{1, 1, 0}, {2, 1, 0}}},
        {"comment lines are skipped",
         "# note\n$ note\nsphere metal 1.5;1.5;0.5 0\n", {{1, 1, 0}}},
    };
    ExpectPaints(cases, std::size(cases));
}

// An array line gives a count and a step per axis; a count of zero or below still paints the one
// unmoved copy. In the 3-D case, two copies along x (step 3), one along y and two along z (step 1)
// give four nodes.
TEST(GeometryObjects, ArraysRepeatAlongTheirSteps) {
    const paintcase cases[] = {
        {"1-D array", "array 3 2;0;0\nsphere metal 1.5;1.5;0.5 0\nend\n",
         {{1, 1, 0}, {3, 1, 0}, {5, 1, 0}}},
        {"count 0 paints one copy", "array 0 2;0;0\nsphere metal 1.5;1.5;0.5 0\nend\n",
         {{1, 1, 0}}},
        {"negative count paints one copy", "array -4 2;0;0\nsphere metal 1.5;1.5;0.5 0\nend\n",
         {{1, 1, 0}}},
        {"four words make a 1-D array", "array 2 1;0;0 3\nsphere metal 1.5;1.5;0.5 0\nend\n",
         {{1, 1, 0}, {2, 1, 0}}},
        {"2-D array", "array 2 3;0;0 2 0;3;0\nsphere metal 1.5;1.5;0.5 0\nend\n",
         {{1, 1, 0}, {4, 1, 0}, {1, 4, 0}, {4, 4, 0}}},
        {"3-D array", "array 2 3;0;0 1 0;3;0 2 0;0;1\nsphere metal 1.5;1.5;0.5 0\nend\n",
         {{1, 1, 0}, {4, 1, 0}, {1, 1, 1}, {4, 1, 1}}},
        {"an array inside a moved entity moves with it",
         "entity e\norigin 10;0;0\narray 2 2;0;0\nsphere metal 1.5;1.5;0.5 0\nend\nend\n",
         {{11, 1, 0}, {13, 1, 0}}},
        {"the array's own origin lines move every copy",
         "array 2 3;0;0\norigin 0;2;0\nsphere metal 1.5;1.5;0.5 0\nend\n",
         {{1, 3, 0}, {4, 3, 0}}},
    };
    ExpectPaints(cases, std::size(cases));
}

// Quarter turns of offset (2.5, 0.5) about (5, 5) give (-0.5, 2.5), then (-2.5, -0.5) and (0.5,
// -2.5): nodes (4, 7), (2, 4) and (5, 2). A half turn maps (7.5, 5.5) to (2.5, 4.5), node (2, 4).
TEST(GeometryObjects, RotationsTurnEachCopyOnceMore) {
    const paintcase cases[] = {
        {"four quarter turns about an axis through (5, 5, 0)",
         "rotation 1.5707963 4 5;5;0 0;0;1\nsphere metal 7.5;5.5;0.5 0\nend\n",
         {{7, 5, 0}, {4, 7, 0}, {2, 4, 0}, {5, 2, 0}}},
        {"count 0 paints nothing", "rotation 1 0\nsphere metal 7.5;5.5;0.5 0\nend\n", {}},
        {"3 pi is reduced to -pi, two copies by default",
         "rotation 9.42477796 2 5;5;0\nsphere metal 7.5;5.5;0.5 0\nend\n",
         {{7, 5, 0}, {2, 4, 0}}},
        {"a point on the axis stays in place",
         "rotation 0.5 5 5.5;5.5;0\nsphere metal 5.5;5.5;0.5 0\nend\n", {{5, 5, 0}}},
        {"a zero axis paints every copy unturned",
         "rotation 1 3 0;0;0 0;0;0\nsphere metal 7.5;5.5;0.5 0\nend\n", {{7, 5, 0}}},
    };
    ExpectPaints(cases, std::size(cases));
}

// In the first case the sphere at node (6, 5) is turned to (3.5, 4.5), node (3, 4); the array then
// steps both copies by 4 along x. In the second, the array's copies (6.5, 6.5) and (8.5, 6.5) are
// turned about (6, 6) to (5.5, 6.5) and (5.5, 8.5). In the third, the turned copy has a negative x
// and falls outside the grid.
TEST(GeometryObjects, ChildTransformsComposeUnderTheirParents) {
    const paintcase cases[] = {
        {"copies of an array are turned in place before being stepped",
         "array 2 4;0;0\nrotation 3.14159265 2 5;5;0\nsphere metal 6.5;5.5;0.5 0\nend\nend\n",
         {{6, 5, 0}, {3, 4, 0}, {10, 5, 0}, {7, 4, 0}}},
        {"the steps of an array turn with its parent",
         "rotation 1.5707963 2 6;6;0\narray 2 2;0;0\nsphere metal 6.5;6.5;0.5 0\nend\nend\n",
         {{6, 6, 0}, {8, 6, 0}, {5, 6, 0}, {5, 8, 0}}},
        {"an entity's origin applies inside its parent's frame",
         "rotation 1.5707963 2 0;0;0\norigin 0;4;0\nentity h\norigin 2;0;0\n"
         "sphere metal 4.5;0.5;0.5 0\nend\nend\n",
         // Unturned: (6.5, 4.5); turned about the z axis after the moves: (-4.5, 6.5).
         {{6, 4, 0}}},
    };
    ExpectPaints(cases, std::size(cases));
}

}  // namespace
