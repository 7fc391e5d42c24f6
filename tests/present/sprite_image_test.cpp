// The picture side of ksprite: allocation, copies, flags, pixel operations,
// surfaces and files, and the texture hooks seen from the picture side.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kimagesurface.h"
#include "ksprite.h"
#include "tempdir.h"
#include "ktexturehooks.h"

namespace {

// Copies the picture's pixel words in order into a vector so whole pictures can be compared with
// ==; a sprite with no image, or whose pixels live only in a texture, gives an empty vector.
std::vector<uint32_t> Pixels(const ksprite& sprite)
{
    if (!sprite.image || !sprite.image->pixels)
        return {};
    return std::vector<uint32_t>(sprite.image->pixels, sprite.image->pixels + ImagePixelCount(*sprite.image));
}

// A sprite whose pixel (x, y) is a distinct opaque value.
std::unique_ptr<ksprite> Numbered(uint16_t w, uint16_t h, uint32_t id = 0)
{
    // Puts x and y into the first two colour channels with alpha 255, so every pixel differs and a
    // pixel moved to the wrong place shows up as a wrong (x, y) pair; the picture is fully opaque.
    auto sprite = std::make_unique<ksprite>(id);
    sprite->Allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ImagePixel(*sprite->image, x, y) = MakePixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 3, 255);
    return sprite;
}

// Stands in for the display's texture code: a "texture" is a saved copy of
// the pixels, keyed by a made-up name.
struct faketextures {
    // The hooks installed below are lambdas without captures, so the texture store and the
    // counters are static members they reach directly; the constructor empties them so each test
    // starts from zero.
    static inline std::vector<std::vector<uint32_t>> store;
    static inline int downloads = 0;
    static inline int deletes = 0;
    // The hooks in place before this object, put back by the destructor so later tests run on them
    // again.
    ktexturehooks saved;

    faketextures()
    {
        saved = TextureHooks();
        store.clear();
        downloads = deletes = 0;
        // Counts each deletion and marks the image as having no texture.
        TextureHooks().deletetexture = [](kimage& image) {
            ++deletes;
            image.texture = -1;
        };
        // Copies the saved texels back, allocating pixels first when the image has none; with keep
        // 0 the texture id is dropped and the pixels become the only copy. store.at throws on an
        // id that was never uploaded, which turns a stray download into a test failure.
        TextureHooks().download = [](kimage& image, uint8_t keep) {
            ++downloads;
            const auto& texels = store.at(static_cast<size_t>(image.texture));
            if (!image.pixels)
                image.pixels = AllocatePixels(image.width, image.height);
            std::copy(texels.begin(), texels.end(), image.pixels);
            if (!keep)
                image.texture = -1;
            image.dirty = 0;
        };
        // Only a dirty picture that still has pixels is uploaded; the texture id is the index of
        // the copy in store, so the first upload gives 0. With keep 0 the pixels are freed and the
        // texture is the only copy, which is how these tests make texture-only sprites.
        TextureHooks().upload = [](kimage& image, uint8_t keep) {
            if (!image.dirty || !image.pixels)
                return;
            store.emplace_back(image.pixels, image.pixels + ImagePixelCount(image));
            image.texture = static_cast<int32_t>(store.size() - 1);
            if (!keep) {
                FreePixels(image.pixels);
                image.pixels = nullptr;
            }
            image.dirty = 0;
        };
    }
    ~faketextures() { TextureHooks() = saved; }
};

}  // namespace

TEST(SpriteImage, FactoryGivesAnEmptySprite)
{
    // The factory answers a kitem; the dynamic_cast checks that it is a ksprite that kept the
    // given id.
    std::unique_ptr<kitem> item(ksprite::Create(0x106));
    auto* sprite = dynamic_cast<ksprite*>(item.get());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->id, 0x106u);
    EXPECT_EQ(sprite->image, nullptr);
    EXPECT_EQ(sprite->IsTranslucent(), 0);
    EXPECT_EQ(sprite->IsDirty(), 0);
    // With no image there is no texture, and TextureInfo answers -1 when asked for neither output.
    EXPECT_EQ(sprite->TextureInfo(nullptr, nullptr), -1);
    EXPECT_EQ(sprite->GetSize().x, 0.0f);
}

TEST(SpriteImage, SizeAndRadius)
{
    ksprite sprite;
    sprite.Allocate(100, 50);
    EXPECT_EQ(sprite.GetSize().x, 100.0f);
    EXPECT_EQ(sprite.GetSize().y, 50.0f);
    // A sprite reports radius 0 even when it has a picture.
    EXPECT_EQ(sprite.Radius(), 0.0f);
}

TEST(SpriteImage, AllocateKeepsClearsAndRemoves)
{
    ksprite sprite;
    sprite.Allocate(3, 2);
    ASSERT_TRUE(sprite.image);
    EXPECT_EQ(Pixels(sprite), std::vector<uint32_t>(6, 0u));  // new pixels are cleared
    EXPECT_EQ(sprite.image->texture, -1);
    EXPECT_EQ(sprite.IsDirty(), 1);

    // The current size keeps the pixels but resets the flags.
    ImagePixel(*sprite.image, 2, 1) = 0x80112233u;
    sprite.SetTranslucent(1);
    sprite.SetDirty(0);
    kimage* before = sprite.image;
    // Allocating the same size keeps the same kimage and its pixels but turns translucency off and
    // marks the picture dirty, so translucency has to be set again after this call.
    sprite.Allocate(3, 2);
    EXPECT_EQ(sprite.image, before);
    EXPECT_EQ(ImagePixel(*sprite.image, 2, 1), 0x80112233u);
    EXPECT_EQ(sprite.IsTranslucent(), 0);
    EXPECT_EQ(sprite.IsDirty(), 1);

    // The current size on a picture without pixels gives it cleared pixels.
    FreePixels(sprite.image->pixels);
    sprite.image->pixels = nullptr;
    sprite.Allocate(3, 2);
    ASSERT_NE(sprite.image->pixels, nullptr);
    EXPECT_EQ(Pixels(sprite), std::vector<uint32_t>(6, 0u));

    sprite.Allocate(4, 2);
    EXPECT_EQ(sprite.GetSize().x, 4.0f);
    // A zero dimension removes the image altogether rather than keeping an empty record.
    sprite.Allocate(0, 2);
    EXPECT_EQ(sprite.image, nullptr);
}

TEST(SpriteImage, SetImageTakesOrCopies)
{
    ksprite sprite;
    kimage* record = NewImage(2, 1);
    record->pixels[0] = MakePixel(1, 2, 3, 128);
    record->dirty = 0;
    // With copy true the sprite builds its own record; the alpha-128 pixel makes it translucent,
    // and it is dirty although the source's dirty flag was 0.
    sprite.SetImage(record, true);
    ASSERT_NE(sprite.image, record);
    EXPECT_EQ(sprite.image->pixels[0], record->pixels[0]);
    EXPECT_EQ(sprite.IsTranslucent(), 1);
    EXPECT_EQ(sprite.IsDirty(), 1);

    // With copy false the sprite owns the record from here on, so the test must not free it.
    sprite.SetImage(record, false);
    EXPECT_EQ(sprite.image, record);  // taken over; the sprite frees it
    EXPECT_EQ(sprite.IsDirty(), 1);

    kimage empty;  // zero size: neither taken nor freed
    // A zero-size record leaves the sprite with no image and translucency off.
    sprite.SetImage(&empty, false);
    EXPECT_EQ(sprite.image, nullptr);
    EXPECT_EQ(sprite.IsTranslucent(), 0);
    sprite.SetImage(nullptr, true);
    EXPECT_EQ(sprite.image, nullptr);
}

TEST(SpriteImage, CopyWithCropAndAssign)
{
    auto source = Numbered(4, 3, 0x4206);
    source->SetTranslucent(1);
    source->loadinformations = 0x81;
    // On the 4 x 3 source the crop starts at x -1, clipped to 0 with width 3 - 1 = 2, and at y 1
    // with height min(9, 3 - 1) = 2, so the copy is 2 x 2 and its pixel (1, 1) comes from source
    // (1, 2).
    const rect2r crop(-1.0f, 1.0f, 3, 9);
    ksprite copy(*source, &crop);
    EXPECT_EQ(copy.id, 0x4206u);
    EXPECT_EQ(copy.loadinformations, 0x08);
    // A copy is unattached and unreferenced: no parent and refcount 0.
    EXPECT_EQ(copy.parent, nullptr);
    EXPECT_EQ(copy.refcount, 0);
    EXPECT_EQ(copy.IsTranslucent(), 1);
    ASSERT_TRUE(copy.image);
    EXPECT_EQ(copy.GetSize().x, 2.0f);
    EXPECT_EQ(copy.GetSize().y, 2.0f);
    EXPECT_EQ(ImagePixel(*copy.image, 1, 1), ImagePixel(*source->image, 1, 2));
    EXPECT_EQ(copy.image->texture, -1);
    EXPECT_EQ(copy.IsDirty(), 1);

    ksprite target(9);
    target.Allocate(7, 7);
    // Assign replaces the 7 x 7 picture with the source's size and pixels in a buffer of its own,
    // and takes the source's id.
    target.Assign(*source);
    EXPECT_EQ(target.id, 0x4206u);
    EXPECT_EQ(target.loadinformations, 0x08);
    EXPECT_EQ(Pixels(target), Pixels(*source));
    EXPECT_NE(target.image->pixels, source->image->pixels);
    target.Assign(target);  // assigning to itself changes nothing
    EXPECT_EQ(Pixels(target), Pixels(*source));

    ksprite none;
    ksprite fromnone(none, nullptr);
    EXPECT_EQ(fromnone.image, nullptr);
}

TEST(SpriteImage, TextureOnlySourceIsReadBackAndDropsThePixelsAgain)
{
    // Declared before the sprite, so its hooks are in place for UploadTexture and are only put
    // back after the sprite is gone.
    faketextures textures;
    auto source = Numbered(3, 2, 5);
    const std::vector<uint32_t> picture = Pixels(*source);
    source->UploadTexture(0);  // the texture is now the only copy
    ASSERT_EQ(source->image->pixels, nullptr);
    ASSERT_NE(source->TextureInfo(nullptr, nullptr), -1);

    // The copy reads the source's texture back for its own pixels, while the source is left with
    // no pixels and its texture kept.
    ksprite copy(*source, nullptr);
    EXPECT_EQ(Pixels(copy), picture);
    EXPECT_EQ(source->image->pixels, nullptr);
    EXPECT_NE(source->image->texture, -1);

    // Operations that need pixels read the texture back and keep both.
    EXPECT_FALSE(source->ScanTranslucency());
    EXPECT_EQ(Pixels(*source), picture);
    EXPECT_NE(source->image->texture, -1);

    source.reset();  // the texture is deleted with the sprite
    EXPECT_EQ(faketextures::deletes, 1);
}

TEST(SpriteImage, MirrorsActOnPixelsInMemoryOnly)
{
    auto sprite = Numbered(3, 2);
    sprite->SetDirty(0);
    // Mirroring across 3 columns sends column 2 to column 0, so the pixel made from (2, 1) lands
    // at (0, 1); the vertical mirror then moves row 1 to row 0.
    sprite->MirrorHorizontal();
    EXPECT_EQ(ImagePixel(*sprite->image, 0, 1), MakePixel(2, 1, 3, 255));
    sprite->MirrorVertical();
    EXPECT_EQ(ImagePixel(*sprite->image, 0, 0), MakePixel(2, 1, 3, 255));
    // Mirrors mark the record as changed but leave the dirty flag at 0.
    EXPECT_EQ(sprite->loadinformations & kspriteload::Changed, kspriteload::Changed);
    EXPECT_EQ(sprite->IsDirty(), 0);

    faketextures textures;
    sprite->SetDirty(1);
    sprite->UploadTexture(0);
    sprite->loadinformations = 0;
    // With the pixels only in the texture the mirrors do nothing: no download, no change flag.
    sprite->MirrorHorizontal();
    sprite->MirrorVertical();
    EXPECT_EQ(sprite->image->pixels, nullptr);
    EXPECT_EQ(faketextures::downloads, 0);
    EXPECT_EQ(sprite->loadinformations, 0);
}

TEST(SpriteImage, FillSetsFlagsAndTranslucency)
{
    struct row {
        uint8_t alpha;
        uint8_t translucent;
    };
    // Translucency is expected only for an alpha strictly between 0 and 255; both 0 and 255 give
    // 0.
    for (const row r : {row{0, 0}, row{255, 0}, row{128, 1}, row{1, 1}}) {
        ksprite sprite;
        sprite.Allocate(2, 2);
        sprite.SetDirty(0);
        sprite.Fill(10, 20, 30, r.alpha);
        EXPECT_EQ(Pixels(sprite), std::vector<uint32_t>(4, MakePixel(10, 20, 30, r.alpha)));
        EXPECT_EQ(sprite.IsTranslucent(), r.translucent) << int(r.alpha);
        EXPECT_EQ(sprite.IsDirty(), 1);
        EXPECT_EQ(sprite.loadinformations, kspriteload::Changed);
    }
    ksprite empty;
    empty.Fill(1, 2, 3, 4);
    // Filling a sprite without a picture changes nothing, not even loadinformations.
    EXPECT_EQ(empty.image, nullptr);
    EXPECT_EQ(empty.loadinformations, 0);
}

TEST(SpriteImage, AlphaMaskIsANewUnownedSprite)
{
    ksprite sprite(77);
    sprite.Allocate(1, 1);
    sprite.Fill(5, 6, 7, 64);
    // The mask is a new sprite the caller owns; it takes neither the id 77 nor any load flags.
    std::unique_ptr<ksprite> mask(sprite.MakeAlphaMask());
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->id, 0u);
    EXPECT_EQ(mask->loadinformations, 0);
    // The expected grey 191 is 255 - 64, from the fill's alpha 64, with the mask itself opaque.
    EXPECT_EQ(Pixels(*mask), std::vector<uint32_t>{MakePixel(191, 191, 191, 255)});
    ksprite empty;
    EXPECT_EQ(empty.MakeAlphaMask(), nullptr);
}

TEST(SpriteImage, BlendTruncatesPositionsAndLeavesTargetDirtyAlone)
{
    auto source = Numbered(3, 3);
    ksprite target;
    target.Allocate(5, 5);
    target.SetDirty(0);
    // The position truncates to (1, 0) and y counts from the bottom: a 3-row source on a 5-row
    // target puts its row 0 on row 5 - 3 - 0 = 2, so source (0, 0) goes to (1, 2) and source (2,
    // 2) to (3, 4), while column 0 stays clear.
    source->Blend(nullptr, vect2r(1.9f, 0.7f), &target, false);  // (1, 0): bottom rows meet
    EXPECT_EQ(ImagePixel(*target.image, 1, 2), ImagePixel(*source->image, 0, 0));
    EXPECT_EQ(ImagePixel(*target.image, 3, 4), ImagePixel(*source->image, 2, 2));
    EXPECT_EQ(ImagePixel(*target.image, 0, 4), 0u);
    // Blend writes pixels but does not mark the target dirty.
    EXPECT_EQ(target.IsDirty(), 0);
    // With no target the call returns without drawing.
    source->Blend(nullptr, vect2r(0, 0), nullptr, true);  // no target: nothing

    // A 1-pixel-wide source draws nothing.
    auto thin = Numbered(1, 3);
    ksprite clean;
    clean.Allocate(4, 4);
    thin->Blend(nullptr, vect2r(1, 1), &clean, false);
    EXPECT_EQ(Pixels(clean), std::vector<uint32_t>(16, 0u));
}

TEST(SpriteImage, BlendRegionOntoNeverLeavesEitherPicture)
{
    ksprite source;
    source.Allocate(4, 4);
    source.Fill(255, 255, 255, 255);
    ksprite target;
    target.Allocate(3, 3);
    // Both rectangles start off the pictures and claim 60000 x 60000, far past either one; the
    // region written must stay inside the 4 x 4 source and the 3 x 3 target.
    const rect2r from(-2.0f, -2.0f, 60000, 60000);
    const rect2r to(-1.0f, 1.0f, 60000, 60000);
    source.BlendRegionOnto(&target, &from, &to);
    // Clamped to (0, 0) on both, widths shrunk by the clipped parts: the
    // written area is min(3 - 0, 60000 - 1, 4, 60000 - 2) x min(3 - 1, ...).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(ImagePixel(*target.image, x, y), y >= 1 ? 0x00FFFFFFu : 0u) << x << "," << y;
}

TEST(SpriteImage, TransformColoursInPlaceOrOnACopy)
{
    ksprite sprite(12);
    sprite.Allocate(4, 2);
    sprite.Fill(100, 100, 100, 200);
    sprite.SetDirty(0);
    sprite.loadinformations = 0;

    kcolourtransform scale;
    scale.scalealpha = 1;
    scale.alphafactor = 128;
    // With in place false the answer is a new sprite the caller owns; alpha 200 scaled by 128/256
    // gives 100, while the source's pixels and flags stay as they were.
    std::unique_ptr<ksprite> copy(sprite.TransformColours(scale, false));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), &sprite);
    EXPECT_EQ(ImagePixel(*copy->image, 0, 0), MakePixel(100, 100, 100, 100));
    EXPECT_EQ(ImagePixel(*sprite.image, 0, 0), MakePixel(100, 100, 100, 200));  // untouched
    EXPECT_EQ(sprite.loadinformations, 0);

    // A pattern with a zero dimension is skipped; a stamp tiles over it.
    const uint8_t pattern[2] = {1, 2};
    ksprite stamp;
    stamp.Allocate(2, 2);
    stamp.Fill(0, 0, 0, 255);
    // The stamp is opaque black except pixel (1, 1), which is all zero.
    ImagePixel(*stamp.image, 1, 1) = 0;
    kcolourtransform mixed;
    mixed.usepattern = 1;
    mixed.pattern = pattern;
    mixed.patternwidth = 0;
    mixed.patternheight = 1;
    mixed.usestamp = 1;
    mixed.stamp = &stamp;
    // In place the call answers the sprite itself. The 2 x 2 stamp tiles the 4 x 2 picture: (0, 0)
    // and (2, 0) meet stamp (0, 0) and turn black, while (3, 1) meets stamp (3 % 2, 1 % 2) = (1,
    // 1), the zero pixel, and keeps its colour; alpha stays 200 throughout.
    EXPECT_EQ(sprite.TransformColours(mixed, true), &sprite);
    EXPECT_EQ(sprite.loadinformations, kspriteload::Changed);
    EXPECT_EQ(sprite.IsDirty(), 1);
    EXPECT_EQ(ImagePixel(*sprite.image, 0, 0), MakePixel(0, 0, 0, 200));
    EXPECT_EQ(ImagePixel(*sprite.image, 3, 1), MakePixel(100, 100, 100, 200));
    EXPECT_EQ(ImagePixel(*sprite.image, 2, 0), MakePixel(0, 0, 0, 200));

    mixed.patternwidth = 2;
    mixed.usestamp = 0;
    // The pattern is now 2 x 1 with values 1 and 2, tiled over the picture: row 1 uses the
    // pattern's only row, so pixel (0, 1) gets alpha 1 and (1, 1) alpha 2.
    sprite.TransformColours(mixed, true);
    EXPECT_EQ(PixelAlpha(ImagePixel(*sprite.image, 0, 1)), 1u);
    EXPECT_EQ(PixelAlpha(ImagePixel(*sprite.image, 1, 1)), 2u);

    ksprite empty;
    EXPECT_EQ(empty.TransformColours(scale, false), nullptr);
}

TEST(SpriteImage, RecolouredCopy)
{
    ksprite sprite;
    sprite.Allocate(2, 1);
    ImagePixel(*sprite.image, 0, 0) = MakePixel(0, 0, 100, 0);
    ImagePixel(*sprite.image, 1, 0) = MakePixel(0, 0, 100, 255);
    // With no colour given the test expects the transparent pixel to keep its colour made opaque,
    // and the opaque pixel to take each channel's complement: 255 - 0 = 255 and 255 - 100 = 155.
    std::unique_ptr<ksprite> keyed(MakeRecolouredCopy(nullptr, sprite, 255));
    ASSERT_TRUE(keyed);
    EXPECT_EQ(ImagePixel(*keyed->image, 0, 0), MakePixel(0, 0, 100, 255));
    EXPECT_EQ(ImagePixel(*keyed->image, 1, 0), MakePixel(255, 255, 155, 255));
    const kcolour yellow{255, 255, 0, 255};
    // With a colour given, the transparent pixel takes that colour.
    std::unique_ptr<ksprite> given(MakeRecolouredCopy(&yellow, sprite, 255));
    EXPECT_EQ(ImagePixel(*given->image, 0, 0), MakePixel(255, 255, 0, 255));
}

TEST(SpriteImage, SurfacesDirectAndConverted)
{
    // Direct with the engine's layout: a raw copy, pitch honoured.
    std::vector<uint32_t> words = {MakePixel(1, 2, 3, 4), MakePixel(5, 6, 7, 8), 0xDEADBEEFu,
                                   MakePixel(9, 9, 9, 255), MakePixel(0, 0, 0, 0), 0xDEADBEEFu};
    // The pitch is 12 bytes, three words a row, so words[2] and words[5] are padding that must not
    // reach the sprite.
    SDL_Surface* engine = SDL_CreateRGBSurfaceFrom(words.data(), 2, 2, 32, 12, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
    ksprite sprite;
    sprite.SetFromSurface(engine, nullptr, true, false);  // frees the surface
    EXPECT_EQ(Pixels(sprite), (std::vector<uint32_t>{words[0], words[1], words[3], words[4]}));
    // The alphas 4, 8 and 0 make the picture translucent.
    EXPECT_EQ(sprite.IsTranslucent(), 1);
    EXPECT_EQ(sprite.IsDirty(), 1);

    // Direct with another layout is converted, not copied raw.
    SDL_Surface* argb = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(argb, nullptr, SDL_MapRGBA(argb->format, 10, 20, 30, 255));
    // Unlike the call above, the test goes on using argb and frees it itself.
    sprite.SetFromSurface(argb, nullptr, true, true);
    EXPECT_EQ(Pixels(sprite), std::vector<uint32_t>(2, MakePixel(10, 20, 30, 255)));
    EXPECT_EQ(sprite.IsTranslucent(), 0);

    const rect2r right(1.0f, 0.0f, 5, 5);
    // The rectangle starts at column 1 of a 2 x 1 surface, so its width 5 is clipped to 1.
    sprite.SetFromSurfaceRect(argb, true, &right);
    EXPECT_EQ(sprite.GetSize().x, 1.0f);
    SDL_FreeSurface(argb);

    SDL_Surface* back = sprite.MakeSurface();
    ASSERT_TRUE(back);
    // MakeSurface answers a new surface that the test frees after checking its layout.
    EXPECT_TRUE(SurfaceHasImageLayout(back));
    SDL_FreeSurface(back);

    // A null surface drops the picture, and with no picture MakeSurface answers null.
    sprite.SetFromSurface(nullptr, nullptr, true, false);
    EXPECT_EQ(sprite.image, nullptr);
    EXPECT_EQ(sprite.MakeSurface(), nullptr);
}

TEST(SpriteImage, LoadImageAndSaveBmp)
{
    const tempdir folder;
    const std::string dir = folder.path.string();
    const std::string png = dir + "/pic.png";
    // The second pixel has alpha 100, so the loaded picture is translucent.
    ASSERT_TRUE(imagefixtures::WriteFile(png, imagefixtures::MakePng(2, 1, 6, {9, 8, 7, 255, 1, 2, 3, 100})));

    ksprite sprite;
    EXPECT_TRUE(sprite.LoadImage(kstring(png.c_str())));
    EXPECT_EQ(Pixels(sprite), (std::vector<uint32_t>{MakePixel(9, 8, 7, 255), MakePixel(1, 2, 3, 100)}));
    EXPECT_EQ(sprite.IsTranslucent(), 1);
    EXPECT_EQ(sprite.loadinformations, 0);  // nothing was replaced

    const std::string bmp = dir + "/pic.bmp";
    EXPECT_TRUE(sprite.SaveBmp(kstring(bmp.c_str())));
    ksprite reread;
    EXPECT_TRUE(reread.LoadImage(kstring(bmp.c_str())));
    EXPECT_EQ(Pixels(reread), Pixels(sprite));
    // Saving into a folder that does not exist fails.
    EXPECT_FALSE(sprite.SaveBmp(kstring((dir + "/missing/x.bmp").c_str())));

    // A name of three characters loads nothing and still drops the picture.
    EXPECT_FALSE(sprite.LoadImage(kstring("a.p")));
    EXPECT_EQ(sprite.image, nullptr);
    EXPECT_EQ(sprite.loadinformations, kspriteload::Changed);
    // With the picture dropped there is nothing to save.
    EXPECT_FALSE(sprite.SaveBmp(kstring(bmp.c_str())));
    EXPECT_FALSE(sprite.LoadImage(kstring((dir + "/none.png").c_str())));
}

TEST(SpriteImage, ClipRectOfTheSpriteInterface)
{
    const rect2r r(-2.0f, 3.0f, 5, 4);
    // x -2 clips to 0 and the width 5 loses the 2 columns left of the picture, giving 3; y 3 stays
    // and the height 4 shrinks to 5 - 3 = 2.
    const rect2r c = ClipRect(&r, 10, 5);
    EXPECT_EQ(c.position.x, 0.0f);
    EXPECT_EQ(c.position.y, 3.0f);
    EXPECT_EQ(c.width, 3);
    EXPECT_EQ(c.height, 2);
    // No rectangle means the whole picture.
    const rect2r whole = ClipRect(nullptr, 10, 5);
    EXPECT_EQ(whole.width, 10);
    EXPECT_EQ(whole.height, 5);
}

TEST(SpriteImage, SetImageWithItsOwnRecordKeepsThePicture)
{
    auto sprite = Numbered(3, 2);
    const std::vector<uint32_t> before = Pixels(*sprite);
    // The record handed in is the one the sprite already holds; the picture must come out the same
    // with copy true or false.
    sprite->SetImage(sprite->image, true);  // copying its own record: read freed memory once
    ASSERT_NE(sprite->image, nullptr);
    EXPECT_EQ(Pixels(*sprite), before);
    sprite->SetImage(sprite->image, false);
    EXPECT_EQ(Pixels(*sprite), before);
    EXPECT_EQ(sprite->IsDirty(), 1);
}

// A fractional crop is clipped to the picture first and truncated after:
// (0.5, 0) x (10, 4) on a 10 x 4 picture keeps 9.5 columns, so 9.
TEST(SpriteImage, FractionalCropIsClippedBeforeTruncation)
{
    auto source = Numbered(10, 4);
    const rect2r crop(0.5f, 0.0f, 10, 4);

    ksprite copy(*source, &crop);
    ASSERT_NE(copy.image, nullptr);
    EXPECT_EQ(copy.image->width, 9);
    EXPECT_EQ(copy.image->height, 4);
    EXPECT_EQ(ImagePixel(*copy.image, 8, 3), ImagePixel(*source->image, 8, 3));

    ksprite fromsurface;
    // The same crop through a surface made from the source must give the same 9 columns.
    fromsurface.SetFromSurfaceRect(source->MakeSurface(), false, &crop);
    ASSERT_NE(fromsurface.image, nullptr);
    EXPECT_EQ(fromsurface.image->width, 9);
    EXPECT_EQ(ImagePixel(*fromsurface.image, 8, 3), ImagePixel(*source->image, 8, 3));
}
