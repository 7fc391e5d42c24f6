// The geometry section inside whole compilations: painted nodes survive the
// later sections, and a section that is cut short fails the compilation
// instead of swallowing the sections after it.

#include <gtest/gtest.h>

#include <string>

#include "compilerrun.h"
#include "geometryentity.h"

namespace {

// Every case begins with these parameters and materials sections, so the geometry header is the
// next thing the compiler expects; glass is material index 0, the only one.
const char kHead[] =
    "$$parameters\nnnodesx 8\nnnodesy 7\nnnodesz 3\npitch 1e-3\nntimesteps 10\n"
    "$$materials\nmaterial glass 2 0 1 0 0000ff\n";

bool Has(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

TEST(GeometryCompile, PaintedNodesSurviveTheWholeCompilation) {
    compilerrun run;
    // The entity's sphere paints node (3, 3) on the first layer, and the array places two copies
    // stepped 2 along x, so nodes (3, 3) and (5, 3) end up painted.
    run.Write("case.txt", std::string(kHead) +
                              "$$geometry\nentity block\nsphere glass 3.5;3.5;0.5 0\nend\n"
                              "array 2 2;0;0\nblock\nend\n"
                              "$$limits\n$$sources\n$$measurements\n");
    ASSERT_TRUE(run.Compile("case.txt")) << run.Log();
    const simgrid& g = run.model.grid;
    for (int x = 0; x < g.nnodesx; ++x)
        for (int y = 0; y < g.nnodesy; ++y) {
            // Only the z = 0 layer is checked, with NodeEntry giving the (x, y) offset within it.
            const int32_t code = g.nodes[0][NodeEntry(g, x, y)].nodecode;
            const bool painted = y == 3 && (x == 3 || x == 5);
            if (painted) {
                // The outer faces may turn constant nodes into their face kind.
                EXPECT_EQ(NodeIndex(code), 0) << x << "," << y;
                EXPECT_LE(NodeKind(code), NODEKIND_CONSTANT_FACE) << x << "," << y;
            } else {
                EXPECT_EQ(code, NODECODE_VOID) << x << "," << y;
            }
        }
    const std::string log = run.Log();
    // The entity line must directly follow the geometry header, and the later header and
    // completion message prove that parsing went past the array.
    EXPECT_TRUE(Has(log, "\n$$geometry\ncreated entity \"block\"\n")) << log;
    EXPECT_TRUE(Has(log, "\n$$limits\n")) << log;
    EXPECT_TRUE(Has(log, "\nparsing complete!\n")) << log;
    // No entity may stay registered once a compilation ends, so none leaks into the next test.
    EXPECT_EQ(RegisteredEntityCount(), 0u);
}

TEST(GeometryCompile, SectionsCutShortFailTheCompilation) {
    const struct {
        const char* name;
        const char* rest;   // the description after the materials section
        const char* error;  // the text the log must hold
    } cases[] = {
        {"header inside an entity body",
         "$$geometry\nentity block\nsphere glass 3.5;3.5;0.5 0\n$$limits\n$$sources\n"
         "$$measurements\n",
         "error : premature end of file. Use \"end\" to close an entity definition\n"},
        {"no geometry header",
         "$$limits\n$$sources\n$$measurements\n",
         "error : expected the \"$$geometry\" section header, found \"$$limits\"\n"},
        {"file ending inside a body",
         "$$geometry\nentity block\nsphere glass 3.5;3.5;0.5 0\n",
         "error : premature end of file. Use \"end\" to close an entity definition\n"},
    };
    // Each case gets its own compilerrun so no log or model carries over.
    for (const auto& c : cases) {
        compilerrun run;
        run.Write("case.txt", std::string(kHead) + c.rest);
        EXPECT_FALSE(run.Compile("case.txt")) << c.name;
        const std::string log = run.Log();
        EXPECT_TRUE(Has(log, c.error)) << c.name << "\n" << log;
        // A header met inside an entity body counts as a premature end, so neither completion nor
        // the following sources section may reach the log.
        EXPECT_FALSE(Has(log, "parsing complete!")) << c.name << "\n" << log;
        EXPECT_FALSE(Has(log, "\n$$sources\n")) << c.name << "\n" << log;
        EXPECT_EQ(RegisteredEntityCount(), 0u) << c.name;
    }
}

}  // namespace
