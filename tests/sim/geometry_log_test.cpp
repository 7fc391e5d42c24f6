// The geometry section's log texts, byte for byte, with the echo on and off
// (fixture lines marked "2D|" or "3D|" belong to that build only).

#include <gtest/gtest.h>

#include "buildmarkedlog.h"
#include "geometry_harness.h"

namespace {

// Reads a named file from the geometry folder under ORVANE_TEST_DATA; the input's emptiness is
// asserted below, so an input that reads back empty fails its case at once.
std::string Fixture(const char* name) {
    return tempdir::ReadAll(std::string(ORVANE_TEST_DATA) + "/geometry/" + name);
}

// Each input is read twice, echo on and off, on a fresh 16 x 12 x 6 harness. The expected log is
// filtered by LinesOfThisBuild so one fixture serves both builds.
TEST(GeometryLog, SectionLogsMatchTheFixtures) {
    const struct {
        const char* input;
        const char* log;
        uint8_t verbose;
    } cases[] = {
        {"shapes.txt", "shapes.log", 1},
        {"shapes.txt", "shapes_quiet.log", 0},
        {"groups.txt", "groups.log", 1},
        {"groups.txt", "groups_quiet.log", 0},
    };
    for (const auto& c : cases) {
        geometryharness h(16, 12, 6);
        h.AddConstant("glass", 0x0000ff);
        // A constant and an arbitrary material with no poles, so the fixtures can name one
        // material of each kind.
        h.AddArbitrary("drude", 0, 0, 0x00ff00);
        h.compiler.verbose = c.verbose;
        const std::string input = Fixture(c.input);
        ASSERT_FALSE(input.empty()) << c.input;
        // RunText, not Run: the fixture inputs carry their own $$geometry header.
        EXPECT_TRUE(h.RunText(input)) << c.input;
        EXPECT_EQ(h.Log(), LinesOfThisBuild(Fixture(c.log))) << c.input << " against " << c.log;
        // No entity may stay registered once the section has been read.
        EXPECT_EQ(RegisteredEntityCount(), 0u);
    }
}

TEST(GeometryLog, MissingNamesAndUnclosedBodiesAreReported) {
    geometryharness h(8, 8, 2);
    EXPECT_TRUE(h.Run("entity\n"));
    EXPECT_EQ(h.Log(),
              "\n$$geometry\n"
              "error when defining entity with \"entity\" : no entity name provided\n"
              "    at line 2: entity\n"
              "warning : the $$geometry section paints no node : every node is void (no material painted), and "
              "void nodes are never updated, so their fields stay zero\n"
              "    at line 1: $$geometry\n");

    geometryharness g(8, 8, 2);
    g.compiler.verbose = 0;
    // With the body left open, the $$limits line does not close it: the reader fails, and the log
    // ends at the error with no "paints no node" warning.
    EXPECT_FALSE(g.Run("rotation 1\n$$limits\n"));
    EXPECT_EQ(g.Log(),
              "\n$$geometry\n"
              "error : premature end of file. Use \"end\" to close an entity definition\n"
              "    at line 2: rotation 1\n");  // the body left open
}

}  // namespace
