// Surfaces, picture files and BMP output of the image record. No display:
// only SDL's surface functions, its BMP reader and SDL_image are used.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filesizelimit.h"
#include "image_fixtures.h"
#include "tempdir.h"
#include "kimage.h"
#include "kimagefile.h"
#include "kimagesurface.h"
#include "kpixel.h"

namespace {

// Lets unique_ptr hand images back to FreeImage, so an ASSERT that returns early from a test still
// frees them.
struct imagedeleter {
    void operator()(kimage* image) const { FreeImage(image); }
};
using imageptr = std::unique_ptr<kimage, imagedeleter>;

// The same for SDL surfaces, which are released with SDL_FreeSurface.
struct surfacedeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surfaceptr = std::unique_ptr<SDL_Surface, surfacedeleter>;

// Copies ImagePixelCount values from image.pixels into a vector, so two whole pictures compare in
// one EXPECT_EQ and a mismatch prints every pixel.
std::vector<uint32_t> Pixels(const kimage& image)
{
    return std::vector<uint32_t>(image.pixels, image.pixels + ImagePixelCount(image));
}

// A picture whose every pixel differs, with alphas 0, 1, 128, 254 and 255.
imageptr Varied(uint16_t w, uint16_t h)
{
    // Picked by (x + 2 * y) % 5, so neighbours in a row or a column get different alphas; for
    // example (1, 2) gives index 0, alpha 0, and (2, 1) gives index 4, alpha 255.
    static const uint32_t alphas[] = {0, 1, 128, 254, 255};
    imageptr image(NewImage(w, h));
    // At (2, 1) the channels are red 75, green 54 and blue 33, so a pixel that is moved, mirrored
    // or has its channels swapped shows up in the comparisons.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ImagePixel(*image, x, y) = MakePixel(static_cast<uint32_t>(x * 37 + y), static_cast<uint32_t>(y * 53 + 1),
                                                 static_cast<uint32_t>(x ^ y) * 11, alphas[(x + 2 * y) % 5]);
    return image;
}

}  // namespace

// Each row fills a 3 x 2 surface of its format with one colour mapped by SDL, and expects all six
// converted pixels to be that colour in the image's own packing, at alpha 255 for the formats that
// carry no alpha.
TEST(ImageSurface, ConvertsEveryPixelSize)
{
    // 24-bit, 16-bit 565 and 32-bit ARGB surfaces, each with known pixels.
    struct row {
        Uint32 format;
        Uint8 r, g, b, a;
        uint32_t expected;
    };
    // The 565 row uses only 0 and 255, which come back unchanged after the cut to 5 and 6 bits, so
    // exact equality holds; the ARGB row checks that an alpha of 77 is carried over.
    const row rows[] = {
        {SDL_PIXELFORMAT_RGB24, 10, 20, 30, 255, MakePixel(10, 20, 30, 255)},
        {SDL_PIXELFORMAT_BGR24, 10, 20, 30, 255, MakePixel(10, 20, 30, 255)},
        {SDL_PIXELFORMAT_RGB565, 255, 0, 255, 255, MakePixel(255, 0, 255, 255)},
        {SDL_PIXELFORMAT_ARGB8888, 1, 2, 3, 77, MakePixel(1, 2, 3, 77)},
    };
    for (const row& r : rows) {
        surfaceptr s(SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, r.format));
        ASSERT_TRUE(s);
        SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, r.r, r.g, r.b, r.a));
        imageptr image(ImageFromSurface(s.get(), nullptr));
        ASSERT_TRUE(image) << SDL_GetPixelFormatName(r.format);
        EXPECT_EQ(Pixels(*image), std::vector<uint32_t>(6, r.expected)) << SDL_GetPixelFormatName(r.format);
    }
}

// Checks a crop rectangle that runs past the surface, then checks that the surface's alpha
// modulation and colour key are folded into each converted pixel's alpha.
TEST(ImageSurface, RectangleAlphaModulationAndColourKey)
{
    surfaceptr s(SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_ABGR8888));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            WriteSurfaceValue(s.get(), x, y, SDL_MapRGBA(s->format, static_cast<Uint8>(x), 9, 9, 200));
    // The one pixel with a distinct colour; the crop and the key are both checked against it.
    WriteSurfaceValue(s.get(), 2, 1, SDL_MapRGBA(s->format, 50, 60, 70, 200));

    // A 10 x 10 rectangle from (1, 1) on the 4 x 3 surface is cut to 3 x 2, so surface pixel (2,
    // 1) turns up at (1, 0) of the crop.
    const kpixelrect rect{1, 1, 10, 10};
    imageptr cropped(ImageFromSurface(s.get(), &rect));
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->width, 3);
    EXPECT_EQ(cropped->height, 2);
    EXPECT_EQ(ImagePixel(*cropped, 1, 0), MakePixel(50, 60, 70, 200));

    SDL_SetSurfaceAlphaMod(s.get(), 128);  // 200 * 128 / 255 = 100.39
    // The key is mapped with alpha 255 while the pixel holds 200, yet pixel (2, 1) is still
    // expected to be keyed, so here only the colour decides the match.
    SDL_SetColorKey(s.get(), SDL_TRUE, SDL_MapRGBA(s->format, 50, 60, 70, 255));
    imageptr keyed(ImageFromSurface(s.get(), nullptr));
    // An unkeyed pixel keeps its colour (red 0 because x is 0), and the modulation scales its
    // alpha from 200 to 100.
    EXPECT_EQ(ImagePixel(*keyed, 0, 0), MakePixel(0, 9, 9, 100));
    // The keyed pixel keeps its colour and gets alpha 0, rather than being cleared to black.
    EXPECT_EQ(ImagePixel(*keyed, 2, 1), MakePixel(50, 60, 70, 0));
}

TEST(ImageSurface, EncodedSurfacesAreReadWhileLocked)
{
    // After its first blit an RLE surface keeps its pixels only while locked.
    surfaceptr s(SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, 10, 20, 30, 255));
    // The key is black, which no pixel has, so every pixel stays as filled in the expected result.
    SDL_SetColorKey(s.get(), SDL_TRUE, SDL_MapRGBA(s->format, 0, 0, 0, 255));
    SDL_SetSurfaceRLE(s.get(), 1);
    surfaceptr scratch(SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_ARGB8888));
    SDL_BlitSurface(s.get(), nullptr, scratch.get(), nullptr);
    // Confirms that the surface really needs locking, so the test cannot pass through the plain
    // unlocked path.
    ASSERT_TRUE(SDL_MUSTLOCK(s.get()));
    imageptr image(ImageFromSurface(s.get(), nullptr));
    ASSERT_TRUE(image);
    EXPECT_EQ(Pixels(*image), std::vector<uint32_t>(12, MakePixel(10, 20, 30, 255)));
}

TEST(ImageSurface, RawCopyHonoursPitchAndRefusesOtherLayouts)
{
    // Rows of 3 pixels padded to 5 words: the padding must not leak in.
    std::vector<uint32_t> words(5 * 2, 0xDEADBEEFu);
    // Pixel (x, y) holds MakePixel(x, y, 1, 2) in the first three words of each five-word row, and
    // the other two words keep the fill value.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            words[static_cast<size_t>(y * 5 + x)] = MakePixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1, 2);
    // The pitch is 5 * 4 = 20 bytes, and the masks put red in the lowest byte and alpha in the
    // highest, the packing FillImage gives in the kernel tests (1, 2, 3, 4 becomes 0x04030201), so
    // SurfaceHasImageLayout accepts the surface.
    surfaceptr s(SDL_CreateRGBSurfaceFrom(words.data(), 3, 2, 32, 5 * 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u));
    ASSERT_TRUE(s);
    ASSERT_TRUE(SurfaceHasImageLayout(s.get()));
    imageptr image(ImageFromSurfaceRaw(s.get()));
    ASSERT_TRUE(image);
    // Pixel (2, 1) is word 1 * 5 + 2 = 7; a copy that ignored the pitch would read word 5, which
    // holds pixel (0, 1) instead.
    EXPECT_EQ(ImagePixel(*image, 2, 1), MakePixel(2, 1, 1, 2));
    EXPECT_EQ(ImagePixel(*image, 0, 1), MakePixel(0, 1, 1, 2));

    // ARGB8888 keeps red in a different byte, so the layout check fails and the raw copy returns
    // null instead of copying bytes in the wrong order.
    surfaceptr other(SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_ARGB8888));
    EXPECT_FALSE(SurfaceHasImageLayout(other.get()));
    EXPECT_EQ(ImageFromSurfaceRaw(other.get()), nullptr);
}

TEST(ImageSurface, SurfaceRoundTripAndBlit)
{
    imageptr image = Varied(5, 4);
    // The varied picture, including its alpha 0 pixels that still carry colour, must come back
    // unchanged through SurfaceFromImage and ImageFromSurface.
    surfaceptr s(SurfaceFromImage(*image));
    ASSERT_TRUE(s);
    imageptr back(ImageFromSurface(s.get(), nullptr));
    EXPECT_EQ(Pixels(*back), Pixels(*image));

    // BlitSurface copies raw values; source pixels past the source read as
    // transparent black and target pixels past the target are skipped.
    surfaceptr target(SDL_CreateRGBSurfaceWithFormat(0, 3, 3, 32, SDL_PIXELFORMAT_ABGR8888));
    SDL_FillRect(target.get(), nullptr, 0x11111111u);
    // The rectangle is the target area and (3, 2) is the source corner: target (1, 1) takes source
    // (3, 2), and the 6 x 6 area shrinks to the 2 x 2 that fits inside the 3 x 3 target, so (0, 0)
    // keeps the fill value.
    const kpixelrect where{1, 1, 6, 6};
    BlitSurface(&where, s.get(), target.get(), 3, 2);
    imageptr result(ImageFromSurface(target.get(), nullptr));
    EXPECT_EQ(ImagePixel(*result, 0, 0), 0x11111111u);
    EXPECT_EQ(ImagePixel(*result, 1, 1), ImagePixel(*image, 3, 2));
    EXPECT_EQ(ImagePixel(*result, 2, 2), ImagePixel(*image, 4, 3));
    EXPECT_EQ(ImagePixel(*result, 2, 1), ImagePixel(*image, 4, 2));
    const kpixelrect past{0, 0, 2, 1};
    // Two pixels are taken from source column 4 into target row 0: target (0, 0) gets source (4,
    // 0), while target (1, 0) would read column 5, past the 5-wide source, and becomes 0.
    BlitSurface(&past, s.get(), target.get(), 4, 0);
    imageptr edge(ImageFromSurface(target.get(), nullptr));
    EXPECT_EQ(ImagePixel(*edge, 0, 0), ImagePixel(*image, 4, 0));
    EXPECT_EQ(ImagePixel(*edge, 1, 0), 0u);
}

// Each written file is read both by the separate decoder in image_fixtures and by the engine's own
// loader, and both must give every pixel back with its alpha; the 1 x 1 and 64 x 3 sizes cover the
// smallest picture and a wide, flat one.
TEST(ImageBmp, WrittenFileDecodesPixelForPixel)
{
    const tempdir folder;
    const std::string dir = folder.path.string();
    for (const auto& size : {std::pair<uint16_t, uint16_t>{7, 5}, {1, 1}, {64, 3}}) {
        imageptr image = Varied(size.first, size.second);
        // Every size uses the same path, so each save overwrites the file written for the size
        // before.
        const std::string path = dir + "/out.bmp";
        ASSERT_TRUE(SaveImageBmp(*image, path.c_str()));
        const imagefixtures::decodedbmp bmp = imagefixtures::DecodeBmp(imagefixtures::ReadFile(path));
        ASSERT_TRUE(bmp.ok) << bmp.error;
        ASSERT_EQ(bmp.width, image->width);
        ASSERT_EQ(bmp.height, image->height);
        EXPECT_EQ(bmp.pixels, Pixels(*image)) << size.first << "x" << size.second;

        // The engine's own reader gives the same picture back.
        imageptr back(LoadImageFile(path.c_str()));
        ASSERT_TRUE(back);
        EXPECT_EQ(Pixels(*back), Pixels(*image));
    }
}

// Three saves must be refused: one into a folder that does not exist, one to /dev/full, whose
// writes fail for lack of space, and one from a record that has only a width and a height.
TEST(ImageBmp, ReportsFilesThatWereNotWritten)
{
    imageptr image = Varied(40, 40);
    EXPECT_FALSE(SaveImageBmp(*image, "no_such_folder_here/out.bmp"));
    EXPECT_FALSE(SaveImageBmp(*image, "/dev/full"));
    kimage texonly;
    texonly.width = 4;
    texonly.height = 4;
    EXPECT_FALSE(SaveImageBmp(texonly, "never.bmp"));
}

TEST(ImageBmp, APictureCutShortLeavesNoFileAndADeviceStays)
{
    const tempdir folder;
    const std::string path = folder.path.string() + "/cut.bmp";
    imageptr image = Varied(40, 40);  // far more than the 100 bytes allowed below
    {
        // The limit holds only inside this block, so the checks after it run without the limit.
        const filesizelimit limit(100);
        // If the limit were not in place the save could succeed and the test would prove nothing,
        // so the test stops here.
        ASSERT_TRUE(limit.applied);
        EXPECT_FALSE(SaveImageBmp(*image, path.c_str()));
    }
    // The partly written file must have been removed, not left cut short on disk.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A failed write to a device leaves the device in place.
    EXPECT_FALSE(SaveImageBmp(*image, "/dev/full"));
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// The six pixels carry alphas 255, 128, 0, 1, 254 and 255, so both extremes and the values one
// step from them must all load unchanged.
TEST(ImageFiles, PngWithAlphaLoads)
{
    const tempdir folder;
    const std::string dir = folder.path.string();
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                       9, 8, 7, 1, 100, 110, 120, 254, 1, 2, 3, 255};
    const std::string path = dir + "/alpha.png";
    ASSERT_TRUE(imagefixtures::WriteFile(path, imagefixtures::MakePng(3, 2, 6, rgba)));
    imageptr image(LoadImageFile(path.c_str()));
    ASSERT_TRUE(image) << SDL_GetError();
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 2);
    // Pixel k comes from bytes 4k to 4k + 3 of rgba; pixel 2 is (0, 0, 255) at alpha 0, and its
    // colour must survive as well.
    for (int k = 0; k < 6; ++k) {
        const uint8_t* p = &rgba[static_cast<size_t>(k) * 4];
        EXPECT_EQ(image->pixels[k], MakePixel(p[0], p[1], p[2], p[3])) << k;
    }
    // Alphas strictly between 0 and 255 occur here, so translucency is reported; the palette test
    // below has only 0 and 255 and expects false.
    EXPECT_TRUE(ImageHasTranslucency(*image));
}

TEST(ImageFiles, PalettePngColourKeyBecomesTransparent)
{
    const tempdir folder;
    const std::string dir = folder.path.string();
    // Entry 1 is the one transparent entry: SDL_image gives a colour key.
    const std::vector<uint8_t> palette = {200, 10, 10, 7, 7, 7, 10, 200, 10};
    // Entry 1 gets alpha 0 and the other two entries get 255.
    const std::vector<uint8_t> trns = {255, 0, 255};
    const std::vector<uint8_t> indices = {0, 1, 2, 1, 2, 0};
    const std::string path = dir + "/keyed.png";
    ASSERT_TRUE(imagefixtures::WriteFile(path, imagefixtures::MakePng(3, 2, 3, indices, palette, trns)));
    imageptr image(LoadImageFile(path.c_str()));
    ASSERT_TRUE(image) << SDL_GetError();
    // Every index 1 becomes (7, 7, 7) at alpha 0: the key turns into alpha while the colour stays.
    const uint32_t expected[6] = {MakePixel(200, 10, 10, 255), MakePixel(7, 7, 7, 0), MakePixel(10, 200, 10, 255),
                                  MakePixel(7, 7, 7, 0), MakePixel(10, 200, 10, 255), MakePixel(200, 10, 10, 255)};
    EXPECT_EQ(Pixels(*image), std::vector<uint32_t>(expected, expected + 6));
    EXPECT_FALSE(ImageHasTranslucency(*image));
}

TEST(ImageFiles, ReaderIsChosenByTheExactLowerCaseExtension)
{
    const tempdir folder;
    const std::string dir = folder.path.string();
    const std::vector<uint8_t> png = imagefixtures::MakePng(1, 1, 6, {1, 2, 3, 255});
    // A PNG named .BMP goes through SDL_image, which reads it; named .bmp it
    // goes to the BMP reader, which refuses it.
    ASSERT_TRUE(imagefixtures::WriteFile(dir + "/pic.BMP", png));
    ASSERT_TRUE(imagefixtures::WriteFile(dir + "/pic.bmp", png));
    imageptr upper(LoadImageFile((dir + "/pic.BMP").c_str()));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->pixels[0], MakePixel(1, 2, 3, 255));
    // The .bmp file holds PNG bytes, so the BMP reader refuses it and LoadImageFile returns null.
    EXPECT_EQ(LoadImageFile((dir + "/pic.bmp").c_str()), nullptr);
    // A name with an unknown short extension and a PNG that does not exist both give null.
    EXPECT_EQ(LoadImageFile("a.p"), nullptr);
    EXPECT_EQ(LoadImageFile((dir + "/missing.png").c_str()), nullptr);
}
