// The image object: pixel colours name materials over a range of z planes,
// placed by its parent's translation only.

#include <gtest/gtest.h>

#include "geometry_harness.h"
#include "image_fixtures.h"

namespace {

// 3 x 2 picture. Row 0: glass, metal, glass at half alpha; row 1: a colour
// of no material, glass, metal.
void WritePicture(const std::string& path) {
    const std::vector<uint8_t> rgba = {
        0, 0, 255, 255,  128, 128, 128, 255,  0, 0, 255, 128,
        1, 2, 3, 255,    0, 0, 255, 255,      128, 128, 128, 255,
    };
    ASSERT_TRUE(imagefixtures::WriteFile(path, imagefixtures::MakePng(3, 2, 6, rgba)));
}

struct imagecase {
    const char* name;
    const char* body;
    int x0, y0;             // where pixel (0, 0) lands
    int firstz, lastz;      // planes painted
    const char* warning;    // a text the log must hold, or null
};

TEST(GeometryImage, PixelsPaintTheirMaterialsOverTheChosenPlanes) {
    const int planes = ORVANE_DIMS == 3 ? 6 : 1;
    const imagecase cases[] = {
        {"every plane by default", "image pic.png\n", 0, 0, 0, planes - 1, nullptr},
#if ORVANE_DIMS == 3
        {"one plane", "image pic.png 3\n", 0, 0, 3, 3, nullptr},
        {"last plane out of range", "image pic.png 3 99\n", 0, 0, 3, 3,
         "warning : in command \"image pic.png 3 99\", found lastnodez = 99.\n\tLastnodez should "
         "be in range {0,...,5}, so lastnodez was resetted to firstnodez (3).\n"},
        {"last plane below the first", "image pic.png 5 2\n", 0, 0, 5, 5,
         "warning : in command \"image pic.png 5 2\", found lastnodez = 2 < firstnodez = 5, so "
         "lastnodez was resetted to firstnodez (5).\n"},
        {"plane range", "image pic.png 1 2\n", 0, 0, 1, 2, nullptr},
#endif
        {"first plane out of range", "image pic.png -1\n", 0, 0, 0, 0,
         ORVANE_DIMS == 3
             ? "warning : in command \"image pic.png -1\", found firstnodez = -1.\n\tFirstnodez "
               "should be in range {0,...,5}, so firstnodez was resetted to 0.\n"
             : "warning : in command \"image pic.png -1\", found firstnodez = -1.\n\tFirstnodez "
               "should be in range {0,...,0}, so firstnodez was resetted to 0.\n"},
        {"moved by its entity's translation, truncated toward zero",
         "entity e\norigin 2.7;-0.5;0\nimage pic.png\nend\n", 2, 0, 0, planes - 1, nullptr},
        {"rotations do not turn images",  // both copies land unturned on (4, 3)
         "rotation 1.5707963 2 4.5;3.5;0\norigin 4.5;3.5;0\nimage pic.png\nend\n", 4, 3, 0,
         planes - 1, nullptr},
    };
    for (const imagecase& c : cases) {
        geometryharness h(8, 6, 6);
        const int32_t glass = h.AddConstant("glass", 0x0000ff);
        const int32_t metal = h.AddConstant("metal", 0x808080);
        const int32_t wood = h.AddConstant("wood", 0x553311);
        WritePicture(h.dir.File("pic.png"));
        ASSERT_TRUE(h.Run(std::string("parallelogram wood\n") + c.body + "$$limits\n")) << c.name;

        nodeset expectglass, expectmetal;
        for (int z = c.firstz; z <= c.lastz; ++z) {
            expectglass.insert({c.x0 + 0, c.y0 + 0, z});
            expectglass.insert({c.x0 + 1, c.y0 + 1, z});
            expectmetal.insert({c.x0 + 1, c.y0 + 0, z});
            expectmetal.insert({c.x0 + 2, c.y0 + 1, z});
        }
        EXPECT_EQ(h.Painted(glass), expectglass) << c.name;
        EXPECT_EQ(h.Painted(metal), expectmetal) << c.name;
        // Half-transparent and unknown colours leave what was there.
        EXPECT_EQ(h.Painted(wood).size(),
                  static_cast<size_t>(48 * h.grid.nnodesz) - expectglass.size() -
                      expectmetal.size())
            << c.name;
        const std::string log = h.Log();
        const std::string loaded = "Loaded geometry image " + h.dir.File("pic.png") +
                                   " for use from nodez = " + std::to_string(c.firstz) +
                                   " to nodez = " + std::to_string(c.lastz) + ".\n";
        EXPECT_NE(log.find(loaded), std::string::npos) << c.name << "\n" << log;
        if (c.warning != nullptr) {
            EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        }
    }
}

// With no picture loaded nothing is painted, which the section says at its header.
const std::string kNothingPainted =
    "warning : the $$geometry section paints no node : every node is void (no material painted), and void nodes "
    "are never updated, so their fields stay zero\n    at line 1: $$geometry\n";

TEST(GeometryImage, PicturesThatCannotBeLoadedAreReportedAndSkipped) {
    geometryharness h(8, 6, 2);
    ASSERT_TRUE(h.Run("image\nimage missing.png 0\n$$limits\n"));
    const std::string path = h.dir.File("missing.png");
    EXPECT_EQ(h.Log(), "\n$$geometry\n"
                       "error : unable to load geometry image from command \"image\"\n"
                       "    at line 2: image\n"
                       "error : in command \"image missing.png 0\", image size is 0x0 (probably "
                       "could not be loaded: are you sure " +
                           path + " file exists?)\n    at line 3: image missing.png 0\n" + kNothingPainted);
    EXPECT_EQ(h.Painted(NODECODE_VOID).size(), static_cast<size_t>(48 * h.grid.nnodesz));
}

// A picture that exists but cannot be decoded is logged with the reason,
// not as a file that may not exist.
TEST(GeometryImage, ADamagedPictureIsLoggedWithTheReason) {
    geometryharness h(8, 6, 2);
    std::vector<uint8_t> png = imagefixtures::MakePng(1, 1, 6, {0, 0, 255, 255});
    const size_t idat = 33;  // after the signature and IHDR
    ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    png[png.size() - 13] ^= 0x55;  // the last byte of IDAT's CRC, before IEND's 12 bytes
    ASSERT_TRUE(imagefixtures::WriteFile(h.dir.File("bad.png"), png));
    ASSERT_TRUE(h.Run("image bad.png 0\n$$limits\n"));
    EXPECT_EQ(h.Log(), "\n$$geometry\n"
                       "error : in command \"image bad.png 0\", picture " + h.dir.File("bad.png") +
                           " was not loaded : its IDAT chunk at byte 33 fails its CRC check (IDAT: CRC error): the "
                           "file is damaged\n    at line 2: image bad.png 0\n" + kNothingPainted);
}

}  // namespace
