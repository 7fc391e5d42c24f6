// How the geometry section ends: at the next section's header, at the end of
// the file, with unclosed bodies, and the entity registry's ownership.

#include <gtest/gtest.h>

#include "geometry_harness.h"

namespace {

const char kPrematureEnd[] =
    "error : premature end of file. Use \"end\" to close an entity definition\n";

size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST(GeometrySection, EndsAtTheNextHeaderAndConsumesIt) {
    geometryharness h(8, 8, 2);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    ASSERT_TRUE(h.Run("sphere metal 1.5;1.5;0.5 0\n$$limits\nPML 1\n"));
    EXPECT_EQ(h.NextLine(), "PML 1");
    EXPECT_EQ(h.Code(1, 1, 0), metal);
}

// An "end" that closes no body is skipped: the objects after it are painted
// and the section still ends at the next header.
TEST(GeometrySection, AnEndAtTheTopLevelIsSkipped) {
    geometryharness h(8, 8, 2);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    ASSERT_TRUE(h.Run("sphere metal 1.5;1.5;0.5 0\nend\nsphere metal 5.5;5.5;0.5 0\n$$limits\nPML 1\n"));
    EXPECT_EQ(h.NextLine(), "PML 1");
    EXPECT_EQ(h.Code(1, 1, 0), metal);
    EXPECT_EQ(h.Code(5, 5, 0), metal);
    EXPECT_NE(h.Log().find("warning : this \"end\" closes no entity, array or rotation : it is skipped, and the "
                           "$$geometry section goes on to its next header\n    at line 3: end\n"),
              std::string::npos)
        << h.Log();
}

TEST(GeometrySection, FileEndingInsideBodiesReportsEachOpenBody) {
    geometryharness h(8, 8, 2);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    // The section itself still succeeds: the next reader meets the end of
    // the file and fails there.
    EXPECT_TRUE(h.Run("sphere metal 1.5;1.5;0.5 0\nentity a\narray 2 1;0;0\n"));
    EXPECT_EQ(Occurrences(h.Log(), kPrematureEnd), 3u);
    EXPECT_EQ(h.Code(1, 1, 0), metal);
    EXPECT_EQ(RegisteredEntityCount(), 0u);
}

TEST(GeometrySection, HeaderInsideAnOpenBodyFailsTheSection) {
    const struct {
        const char* name;
        const char* body;
        size_t errors;  // one per body left open
    } cases[] = {
        {"entity", "entity a\nsphere metal 1.5;1.5;0.5 0\n$$limits\nPML 1\n$$sources\n", 1},
        {"array in rotation", "rotation 1\narray 2 1;0;0\nsphere metal 1.5;1.5;0.5 0\n$$limits\n", 2},
        {"array in a closed entity's sibling",
         "entity a\nend\narray 2 1;0;0\nsphere metal 1.5;1.5;0.5 0\n$$limits\n", 1},
    };
    for (const auto& c : cases) {
        geometryharness h(8, 8, 2);
        const int32_t metal = h.AddConstant("metal", 0x808080);
        EXPECT_FALSE(h.Run(c.body)) << c.name;
        const std::string log = h.Log();
        EXPECT_EQ(Occurrences(log, kPrematureEnd), c.errors) << c.name << "\n" << log;
        EXPECT_TRUE(h.Painted(metal).empty()) << c.name;
        EXPECT_EQ(RegisteredEntityCount(), 0u) << c.name;
    }
}

TEST(GeometrySection, BodiesNestedTooDeeplyFailTheSection) {
    auto nested = [](int levels) {
        std::string body;
        for (int i = 0; i < levels; ++i) body += "array 1 0;0;0\n";
        body += "sphere metal 1.5;1.5;0.5 0\n";
        for (int i = 0; i < levels; ++i) body += "end\n";
        return body + "$$limits\n";
    };
    {
        geometryharness h(8, 8, 2);
        const int32_t metal = h.AddConstant("metal", 0x808080);
        h.compiler.verbose = 0;
        EXPECT_TRUE(h.Run(nested(kMaxBodyNesting - 1)));  // the root is one more level
        EXPECT_EQ(h.Code(1, 1, 0), metal);
    }
    geometryharness h(8, 8, 2);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    h.compiler.verbose = 0;
    EXPECT_FALSE(h.Run(nested(kMaxBodyNesting)));
    EXPECT_EQ(h.Log(), "\n$$geometry\nerror : entity, array and rotation bodies are nested deeper "
                       "than 1000 levels\n    at line 1001: array 1 0;0;0\n");
    EXPECT_TRUE(h.Painted(metal).empty());
}

TEST(GeometrySection, MissingGeometryHeaderFailsInsteadOfEatingTheNextSections) {
    geometryharness h(8, 8, 2);
    h.AddConstant("metal", 0x808080);
    EXPECT_FALSE(h.RunText("$$limits\nPML 1\n$$sources\n"));
    EXPECT_NE(h.Log().find("error : expected the \"$$geometry\" section header, found "
                           "\"$$limits\"\n"),
              std::string::npos)
        << h.Log();
    EXPECT_EQ(h.NextLine(), "PML 1");  // nothing read beyond the header line
}

TEST(GeometrySection, EntityPlacedInsideItsOwnBodyIsRefused) {
    geometryharness h(12, 8, 2);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    ASSERT_TRUE(h.Run("entity a\nsphere metal 1.5;1.5;0.5 0\na\n"
                      "array 2 2;0;0\na\nend\nend\n"
                      "entity b\norigin 6;0;0\na\nend\n$$limits\n"));
    const std::string log = h.Log();
    EXPECT_EQ(Occurrences(log, "error : entity \"a\" cannot be placed inside its own definition\n"),
              2u)
        << log;
    EXPECT_EQ(h.Painted(metal), h.InGrid({{1, 1, 0}, {7, 1, 0}}));
}

TEST(GeometrySection, RegistryDestroysEachNamedEntityOnce) {
    // Named entities nested in named entities, placed several times, one of
    // them refused halfway: the sanitizer build catches a second destruction.
    geometryharness h(12, 8, 2);
    const int32_t metal = h.AddConstant("metal", 0x808080);
    ASSERT_TRUE(h.Run("entity a\nsphere metal 1.5;1.5;0.5 0\nend\n"
                      "entity b\nentity c\norigin 2;0;0\na\nend\na\nc\nend\n"
                      "b\nb\n"
                      "entity e\nentity a\nend\n"        // refused; its end closes e
                      "entity f\nentity d\nentity\nend\n"  // d fails; its end closes f
                      "d\n$$limits\n"));
    EXPECT_EQ(RegisteredEntityCount(), 0u);
    EXPECT_EQ(h.Painted(metal), h.InGrid({{1, 1, 0}, {3, 1, 0}}));
    const std::string log = h.Log();
    EXPECT_NE(log.find("error when defining entity with \"entity\" : no entity name provided\n"),
              std::string::npos);
    EXPECT_NE(log.find("error : name \"a\" is already assigned to an entity\n"), std::string::npos);

    // Clearing by hand: an entity that holds another named entity.
    auto* outer = new GeometryEntity;
    auto* inner = new GeometryEntity;
    outer->children.push_back(inner);
    outer->children.push_back(new GeometryEntity);  // unnamed, owned by outer
    RegisterEntity("outer", outer);
    RegisterEntity("inner", inner);
    ClearEntityRegistry();
    EXPECT_EQ(RegisteredEntityCount(), 0u);
}

}  // namespace
