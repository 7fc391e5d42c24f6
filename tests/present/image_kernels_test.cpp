// Pixel formulas and the kernels over the plain image record.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kimage.h"
#include "kimageblend.h"
#include "kimageops.h"
#include "kpixel.h"

namespace {

// Lets unique_ptr hand images back to FreeImage, so an ASSERT that returns early does not leak
// them.
struct imagedeleter {
    void operator()(kimage* image) const { FreeImage(image); }
};
using imageptr = std::unique_ptr<kimage, imagedeleter>;

// An image whose pixel (x, y) is a distinct opaque value.
imageptr Numbered(uint16_t w, uint16_t h)
{
    imageptr image(NewImage(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ImagePixel(*image, x, y) = MakePixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 7, 255);
    return image;
}

// Copies the image's ImagePixelCount values into a vector, so whole pictures compare in one step.
std::vector<uint32_t> Pixels(const kimage& image)
{
    return std::vector<uint32_t>(image.pixels, image.pixels + ImagePixelCount(image));
}

}  // namespace

TEST(ImageRecord, NewImageIsClearedDirtyAndTextureless)
{
    imageptr image(NewImage(3, 2));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->texture, -1);
    EXPECT_EQ(image->dirty, 1);
    EXPECT_EQ(Pixels(*image), std::vector<uint32_t>(6, 0u));
    // A zero width or a zero height gives null, never an empty image.
    EXPECT_EQ(NewImage(0, 5), nullptr);
    EXPECT_EQ(NewImage(5, 0), nullptr);
}

TEST(ImageRecord, PixelCountDoesNotOverflowAtTheLargestSize)
{
    kimage big;
    big.width = 65535;
    big.height = 65535;
    // 65535 * 65535 = 4294836225, which is above the largest int (2147483647), so the count is
    // checked against a product formed in size_t.
    EXPECT_EQ(ImagePixelCount(big), size_t(65535) * size_t(65535));
}

TEST(ImageRecord, ClipPixelRect)
{
    struct row {
        kpixelrect in;
        kpixelrect out;
    };
    const row rows[] = {
        {{0, 0, 4, 3}, {0, 0, 4, 3}},
        {{-2, 0, 4, 3}, {0, 0, 2, 3}},   // negative x shortens the width
        {{0, -5, 4, 3}, {0, 0, 4, 0}},   // wholly above: height 0
        {{8, 1, 4, 3}, {8, 1, 2, 2}},    // cut at the far edges of a 10 x 3 picture
        {{12, 0, 4, 3}, {12, 0, 0, 3}},  // past the edge: width 0, never negative
    };
    for (const row& r : rows) {
        // Clipped against a 10 x 3 picture: a negative corner moves to 0 and the size shrinks by
        // the same amount, while a corner past the far edge keeps its place and gets size 0, as x
        // 12 does here.
        const kpixelrect c = ClipPixelRect(&r.in, 10, 3);
        EXPECT_EQ(c.x, r.out.x);
        EXPECT_EQ(c.y, r.out.y);
        EXPECT_EQ(c.width, r.out.width) << r.in.x << "," << r.in.y;
        EXPECT_EQ(c.height, r.out.height) << r.in.x << "," << r.in.y;
    }
    // A null rectangle stands for the whole picture.
    const kpixelrect whole = ClipPixelRect(nullptr, 10, 3);
    EXPECT_EQ(whole.width, 10);
    EXPECT_EQ(whole.height, 3);
}

TEST(ImageRecord, CopyRegionTakesTheClippedCrop)
{
    imageptr source = Numbered(5, 4);
    // On the 5 x 4 source, x -1 moves to 0 and the width 3 drops to 2; y 2 keeps its place and the
    // height 9 is cut to 4 - 2 = 2.
    const kpixelrect crop{-1, 2, 3, 9};
    imageptr copy(CopyImageRegion(*source, &crop));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width, 2);
    EXPECT_EQ(copy->height, 2);
    // Copy pixel (1, 1) is source pixel (0 + 1, 2 + 1) = (1, 3).
    EXPECT_EQ(ImagePixel(*copy, 1, 1), ImagePixel(*source, 1, 3));
    const kpixelrect outside{9, 9, 3, 3};
    // A crop with nothing inside it gives null rather than an empty image.
    EXPECT_EQ(CopyImageRegion(*source, &outside), nullptr);
}

TEST(PixelFormulas, BlendPixel)
{
    struct row {
        uint32_t s, d, expected;
    };
    // The rows fix the formula: colour mixes by the source alpha only, as (s * a + d * (255 - a))
    // / 255 truncated, unlike BlendOver below, whose expected colours also weigh the alpha of the
    // lower pixel.
    const row rows[] = {
        {MakePixel(1, 2, 3, 255), MakePixel(9, 9, 9, 200), MakePixel(1, 2, 3, 255)},  // opaque source
        {MakePixel(1, 2, 3, 0), MakePixel(9, 9, 9, 200), MakePixel(9, 9, 9, 200)},    // clear source
        {MakePixel(1, 2, 3, 77), MakePixel(9, 9, 9, 0), MakePixel(1, 2, 3, 77)},      // clear target
        // (200*128)/255 = 100, (100*128+50*127)/255 = 75, (250*127)/255 = 124,
        // alpha (200*127 + 128*128)/255 = 163
        {MakePixel(200, 100, 0, 128), MakePixel(0, 50, 250, 200), MakePixel(100, 75, 124, 163)},
    };
    for (const row& r : rows)
        EXPECT_EQ(BlendPixel(r.s, r.d), r.expected) << std::hex << r.s << " over " << r.d;
}

TEST(PixelFormulas, BlendOverFollowsTheOverAlpha)
{
    // Two fully clear pixels blend to 0.
    EXPECT_EQ(BlendOver(0, 0), 0u);
    // The second argument lies on top: a clear second pixel leaves the first as it was, and an
    // opaque second pixel replaces it.
    EXPECT_EQ(BlendOver(MakePixel(10, 20, 30, 255), MakePixel(1, 2, 3, 0)), MakePixel(10, 20, 30, 255));
    EXPECT_EQ(BlendOver(MakePixel(10, 20, 30, 255), MakePixel(1, 2, 3, 255)), MakePixel(1, 2, 3, 255));
    EXPECT_EQ(BlendOver(MakePixel(10, 20, 30, 0), MakePixel(40, 50, 60, 255)), MakePixel(40, 50, 60, 255));

    // A mixed case against the exact rational result: channels truncate,
    // so single precision may land one below the exact value.
    const uint32_t b = MakePixel(200, 40, 0, 100), t = MakePixel(0, 120, 255, 150);
    // Here ab is about 0.392 and at about 0.588, so alpha is 1 - 0.608 * 0.412, about 0.750, which
    // is 191 out of 255; the exact channels are about 43.1, 102.8 and 200.1, and the result may
    // land one below them.
    const double ab = 100.0 / 255, at = 150.0 / 255, alpha = 1 - (1 - ab) * (1 - at);
    const uint32_t got = BlendOver(b, t);
    const double expected[3] = {((1 - at) * ab * 200) / alpha, ((1 - at) * ab * 40 + at * 120) / alpha,
                                (at * 255) / alpha};
    const uint32_t channels[3] = {PixelRed(got), PixelGreen(got), PixelBlue(got)};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(channels[c], std::floor(expected[c]), 1.0) << c;
    EXPECT_NEAR(PixelAlpha(got), std::floor(alpha * 255), 1.0);
}

TEST(ImageKernels, FillAndMirrors)
{
    imageptr image = Numbered(3, 3);
    // A null region copies the whole picture, which gives two separate copies to mirror.
    imageptr h(CopyImageRegion(*image, nullptr));
    MirrorImageHorizontal(*h);
    imageptr v(CopyImageRegion(*image, nullptr));
    MirrorImageVertical(*v);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(ImagePixel(*h, x, y), ImagePixel(*image, 2 - x, y));
            EXPECT_EQ(ImagePixel(*v, x, y), ImagePixel(*image, x, 2 - y));
        }
    FillImage(*image, 1, 2, 3, 4);
    // Fill values 1, 2, 3 and 4 pack as 0x04030201: red in the lowest byte and alpha in the
    // highest.
    EXPECT_EQ(Pixels(*image), std::vector<uint32_t>(9, 0x04030201u));

    // Without pixels every kernel leaves the record alone.
    kimage texonly;
    texonly.width = 2;
    texonly.height = 2;
    // The record has a texture number but no pixels; after all three calls its pixels must still
    // be null, so none of the kernels allocates them.
    texonly.texture = 5;
    MirrorImageHorizontal(texonly);
    MirrorImageVertical(texonly);
    FillImage(texonly, 1, 1, 1, 1);
    EXPECT_EQ(texonly.pixels, nullptr);
}

TEST(ImageKernels, AlphaMaskAndTranslucency)
{
    imageptr image(NewImage(3, 1));
    ImagePixel(*image, 0, 0) = MakePixel(5, 6, 7, 64);
    ImagePixel(*image, 1, 0) = MakePixel(5, 6, 7, 0);
    ImagePixel(*image, 2, 0) = MakePixel(5, 6, 7, 255);
    imageptr mask(MakeAlphaMaskImage(*image));
    // The mask is opaque and each colour channel is 255 - alpha: 255 - 64 = 191, a clear pixel
    // gives white and an opaque one gives black.
    EXPECT_EQ(ImagePixel(*mask, 0, 0), MakePixel(191, 191, 191, 255));
    EXPECT_EQ(ImagePixel(*mask, 1, 0), MakePixel(255, 255, 255, 255));
    EXPECT_EQ(ImagePixel(*mask, 2, 0), MakePixel(0, 0, 0, 255));
    EXPECT_TRUE(ImageHasTranslucency(*image));
    // Every alpha in the mask is 255, so it shows no translucency, while the source's alpha 64
    // lies between 0 and 255.
    EXPECT_FALSE(ImageHasTranslucency(*mask));
}

TEST(ImageKernels, RecolouredImage)
{
    imageptr image(NewImage(2, 1));
    ImagePixel(*image, 0, 0) = MakePixel(10, 20, 30, 0);    // clear: shows the colour
    ImagePixel(*image, 1, 0) = MakePixel(10, 20, 30, 255);  // opaque: shows its inverse
    const uint8_t rgb[3] = {1, 2, 3};
    // With a colour given, the clear pixel shows that colour and the opaque pixel shows the
    // inverse of its own: 255 - 10 = 245, 255 - 20 = 235, 255 - 30 = 225.
    imageptr given(MakeRecolouredImage(*image, rgb, 255));
    EXPECT_EQ(ImagePixel(*given, 0, 0), MakePixel(1, 2, 3, 255));
    EXPECT_EQ(ImagePixel(*given, 1, 0), MakePixel(245, 235, 225, 255));
    imageptr first(MakeRecolouredImage(*image, nullptr, 255));
    // With no colour given, the clear pixel shows (10, 20, 30), which is the colour of pixel (0,
    // 0) itself.
    EXPECT_EQ(ImagePixel(*first, 0, 0), MakePixel(10, 20, 30, 255));
}

TEST(ImageKernels, AlphaScaleAndPattern)
{
    imageptr image(NewImage(3, 2));
    FillImage(*image, 9, 8, 7, 200);
    ScaleImageAlpha(*image, 128);  // 200 * 128 / 255 = 100.39
    EXPECT_EQ(ImagePixel(*image, 2, 1), MakePixel(9, 8, 7, 100));

    const uint8_t pattern[2] = {10, 20};
    // A 2 x 1 pattern tiles by x % 2 on every row: columns 0 and 2 take 10 and column 1 takes 20.
    ApplyAlphaPattern(*image, pattern, 2, 1);
    EXPECT_EQ(PixelAlpha(ImagePixel(*image, 0, 1)), 10u);
    EXPECT_EQ(PixelAlpha(ImagePixel(*image, 1, 1)), 20u);
    EXPECT_EQ(PixelAlpha(ImagePixel(*image, 2, 0)), 10u);
    // Masking off the top byte shows that the colour 9, 8, 7 is untouched by the new alpha.
    EXPECT_EQ(ImagePixel(*image, 2, 0) & 0xFFFFFFu, MakePixel(9, 8, 7, 0));

    // A pattern with a zero dimension is skipped, not divided by.
    const std::vector<uint32_t> before = Pixels(*image);
    ApplyAlphaPattern(*image, pattern, 0, 1);
    ApplyAlphaPattern(*image, pattern, 2, 0);
    EXPECT_EQ(Pixels(*image), before);
}

TEST(ImageBlend, PlacementCases)
{
    struct row {
        const char* what;
        kpixelrect source;  // width 0: whole source
        int px, py;
        int sx, sy, tx, ty, n, m;  // expected: source corner, target corner, columns, rows
    };
    // Source 4 x 3, target 6 x 5. py counts upward from the bottom row.
    const row rows[] = {
        {"bottom row on bottom row", {}, 1, 0, 0, 0, 1, 2, 4, 3},
        {"left of the target: not cropped", {}, -5, 0, 0, 0, 0, 2, 0, 0},
        {"partly left: first column at the edge", {}, -2, 1, 0, 0, 0, 1, 2, 3},
        {"source rect", {1, 1, 2, 2}, 3, 3, 1, 1, 3, 0, 2, 2},
        {"one pixel wide: nothing", {0, 0, 1, 3}, 2, 0, 0, 0, 0, 0, 0, 0},
        {"one pixel high: nothing", {0, 0, 4, 1}, 2, 0, 0, 0, 0, 0, 0, 0},
    };
    // The expected target row ty is the target height less the drawn height less py: 5 - 3 - 0 = 2
    // for the first row, and 5 - 2 - 3 = 0 for the source rectangle placed at py 3.
    for (const row& r : rows) {
        imageptr source = Numbered(4, 3);
        imageptr target(NewImage(6, 5));
        // Alpha 9 makes untouched pixels differ from any pixel a wrong write would clear to zero.
        FillImage(*target, 0, 0, 0, 9);
        // A row whose source width is 0 passes null, which stands for the whole source.
        const kpixelrect* rect = r.source.width ? &r.source : nullptr;
        BlendImage(*source, rect, r.px, r.py, *target, false);
        imageptr expected(NewImage(6, 5));
        FillImage(*expected, 0, 0, 0, 9);
        // Builds the expected picture by copying n columns and m rows from source (sx, sy) to
        // target (tx, ty) over the same fill.
        for (int i = 0; i < r.m; ++i)
            for (int j = 0; j < r.n; ++j)
                ImagePixel(*expected, r.tx + j, r.ty + i) = ImagePixel(*source, r.sx + j, r.sy + i);
        EXPECT_EQ(Pixels(*target), Pixels(*expected)) << r.what;
    }
}

TEST(ImageBlend, PartlyLeftDrawsSourceColumnAtTargetEdge)
{
    // At p.x = -5 an 8-wide source reaches target column 2; its columns
    // 0..2 are drawn at target columns 0..2 rather than cropped to 5..7.
    imageptr source = Numbered(8, 2);
    imageptr target(NewImage(4, 2));
    BlendImage(*source, nullptr, -5, 0, *target, false);
    EXPECT_EQ(ImagePixel(*target, 0, 0), ImagePixel(*source, 0, 0));
    EXPECT_EQ(ImagePixel(*target, 2, 1), ImagePixel(*source, 2, 1));
    // Only 8 - 5 = 3 columns are drawn, so column 3 keeps its zero.
    EXPECT_EQ(ImagePixel(*target, 3, 0), 0u);
}

TEST(ImageBlend, BlendFlagComposes)
{
    imageptr source(NewImage(2, 2));
    FillImage(*source, 200, 100, 0, 128);
    imageptr target(NewImage(2, 2));
    FillImage(*target, 0, 50, 250, 200);
    BlendImage(*source, nullptr, 0, 0, *target, true);
    // With the flag set, every pixel gives the same (100, 75, 124, 163) as the mixed BlendPixel
    // row.
    EXPECT_EQ(Pixels(*target), std::vector<uint32_t>(4, MakePixel(100, 75, 124, 163)));
}

TEST(ImageBlendRegion, ComposesColourAndKeepsTargetAlpha)
{
    imageptr source(NewImage(2, 2));
    FillImage(*source, 255, 0, 100, 51);
    imageptr target(NewImage(3, 3));
    FillImage(*target, 0, 255, 100, 77);
    // The 5 x 5 area at (1, 1) is cut to the 2 x 2 that fits the 3 x 3 target, and the null source
    // rectangle takes the whole 2 x 2 source.
    const kpixelrect where{1, 1, 5, 5};
    BlendImageRegion(*source, *target, nullptr, &where);
    // (0*204 + 255*51)/255 = 51, (255*204)/255 = 204, 100
    EXPECT_EQ(ImagePixel(*target, 2, 2), MakePixel(51, 204, 100, 77));
    EXPECT_EQ(ImagePixel(*target, 1, 1), MakePixel(51, 204, 100, 77));
    // Pixels outside the area keep the target fill.
    EXPECT_EQ(ImagePixel(*target, 0, 0), MakePixel(0, 255, 100, 77));
    EXPECT_EQ(ImagePixel(*target, 0, 2), MakePixel(0, 255, 100, 77));
}

TEST(ImageBlendRegion, NegativePositionsClampAndShrink)
{
    struct row {
        kpixelrect source, target;
        int tx, ty, width, height;  // expected written area of the 4 x 4 target
    };
    const row rows[] = {
        {{-3, 0, 4, 4}, {0, 0, 4, 4}, 0, 0, 1, 4},      // source x -3: width 4 - 3
        {{0, 0, 4, 4}, {-2, -1, 4, 4}, 0, 0, 2, 3},     // target corner clipped on both axes
        {{-10, -10, 4, 4}, {0, 0, 4, 4}, 0, 0, 0, 0},   // wholly outside the source
        {{0, 0, 4, 4}, {3, 3, 9, 9}, 3, 3, 1, 1},       // cut at the target's far edge
    };
    // In row two the target corner (-2, -1) moves to (0, 0) and the 4 x 4 area shrinks by 2 and 1
    // to 2 x 3; in row four only 4 - 3 = 1 pixel fits each way from (3, 3).
    for (const row& r : rows) {
        imageptr source(NewImage(4, 4));
        FillImage(*source, 255, 255, 255, 255);
        imageptr target(NewImage(4, 4));
        BlendImageRegion(*source, *target, &r.source, &r.target);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool inside = x >= r.tx && x < r.tx + r.width && y >= r.ty && y < r.ty + r.height;
                // A white opaque source over the zero target gives white with the target's alpha 0
                // kept, 0x00FFFFFF, so written pixels can be told apart from untouched ones.
                EXPECT_EQ(ImagePixel(*target, x, y), inside ? 0x00FFFFFFu : 0u) << x << "," << y;
            }
    }
}

TEST(ImageBlendRegion, StampTilesTheWholeTarget)
{
    imageptr stamp(NewImage(2, 2));
    FillImage(*stamp, 255, 0, 0, 255);
    ImagePixel(*stamp, 1, 1) = 0;  // one clear pixel per tile
    imageptr target(NewImage(5, 3));
    FillImage(*target, 0, 0, 255, 200);
    // On a 5 x 3 target the tiles at column 4 and row 2 are cut in half, and stamp pixel (1, 1)
    // falls on every target pixel with odd x and odd y, such as (3, 1).
    StampImageTiles(*stamp, *target);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool clear = x % 2 == 1 && y % 2 == 1;
            // Stamp pixels turn the colour red but keep the target's alpha 200; the clear stamp
            // pixel leaves the blue fill as it was.
            EXPECT_EQ(ImagePixel(*target, x, y), clear ? MakePixel(0, 0, 255, 200) : MakePixel(255, 0, 0, 200))
                << x << "," << y;
        }
}

TEST(ImageParallelogram, AxisAlignedAndTransposedCopies)
{
    imageptr source = Numbered(4, 4);
    imageptr same(NewImage(6, 6));
    // The six target numbers here act as an origin (1, 1) and the ends (5, 1) and (1, 5) of the
    // source's x and y edges, so the copy is a shift by one pixel.
    CopyImageToParallelogram(*source, *same, 0, 0, 4, 4, 1, 1, 5, 1, 1, 5);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(ImagePixel(*same, x + 1, y + 1), ImagePixel(*source, x, y));
    EXPECT_EQ(ImagePixel(*same, 0, 0), 0u);
    EXPECT_EQ(ImagePixel(*same, 5, 5), 0u);

    imageptr transposed(NewImage(4, 4));
    // With the x edge ending at (0, 4) and the y edge at (4, 0) the axes swap, so target (x, y)
    // takes source (y, x).
    CopyImageToParallelogram(*source, *transposed, 0, 0, 4, 4, 0, 0, 0, 4, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(ImagePixel(*transposed, x, y), ImagePixel(*source, y, x));
}

TEST(ImageParallelogram, StaysInsideBothPictures)
{
    // A source rectangle reaching past the picture and a target parallelogram
    // far larger than the target: only pixels inside both are touched.
    // Every target pixel of the first copy maps to a source pixel beyond the
    // source's edge (x and y from 5 on), so no pixel changes; the second
    // copy's parallelogram is degenerate and touches nothing either.
    imageptr source = Numbered(4, 4);
    imageptr target(NewImage(3, 3));
    FillImage(*target, 7, 8, 9, 10);
    CopyImageToParallelogram(*source, *target, 2, 2, 8, 8, -50, -50, 60, -40, -40, 70);
    CopyImageToParallelogram(*source, *target, 0, 0, 4, 4, 0, 0, 0, 0, 2, 2);
    const uint32_t untouched = ImagePixel(*target, 0, 0);
    // The fill values 7, 8, 9 and 10 packed with red in the lowest byte.
    EXPECT_EQ(untouched, 0x0a090807u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(ImagePixel(*target, x, y), untouched) << x << "," << y;
}
