// The sprite record with its alpha analysis, sprite files, the sprite map's
// frame table and the GUI skin's records.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kfactories.h"
#include "kguiquadimg.h"
#include "kmother.h"
#include "kpixel.h"
#include "ksprite.h"
#include "kspritemap.h"
#include "recordfile.h"

namespace {

// Gives the sprite id 0x1234 and copies the words in row order; pixels past the vector's end keep
// what Allocate gave them.
std::unique_ptr<ksprite> Picture(uint16_t w, uint16_t h, const std::vector<uint32_t>& pixels)
{
    auto sprite = std::make_unique<ksprite>(0x1234);
    sprite->Allocate(w, h);
    for (size_t k = 0; k < pixels.size(); ++k)
        sprite->image->pixels[k] = pixels[k];
    return sprite;
}

std::vector<uint8_t> Stored(const ksprite& sprite, int32_t& size)
{
    recordfile file;
    // Store answers the record size; callers check it against the byte count.
    size = file.Store(sprite, 0);
    return file.Bytes();
}

// Reads a record (id skipped) back into a new sprite; returns Read's answer.
int32_t ReadBack(const std::vector<uint8_t>& record, ksprite& into, int32_t available = -1)
{
    recordfile file;
    kstream stream;
    EXPECT_TRUE(file.OpenWith(stream, record));
    uint32_t id = 0;
    // The id is skipped as a reading container does before handing the record on; available is
    // passed through, -1 by default for tests that set no limit.
    stream.ReadLE(id);
    return into.Read(stream, available, 0x80);
}

}  // namespace

TEST(SpriteStore, FlagsAndRecordSizes)
{
    // O is opaque, H has alpha 128 and T is fully transparent black.
    const uint32_t O = MakePixel(10, 20, 30, 255), H = MakePixel(10, 20, 30, 128), T = MakePixel(0, 0, 0, 0);
    struct row {
        const char* what;
        uint16_t w, h;
        std::vector<uint32_t> pixels;
        uint8_t flags;
        int32_t size;
    };
    std::vector<uint32_t> one(16, T);
    one[5] = O;
    // The sizes add up the record: 9 bytes through the flag byte at offset 8, then the picture. 2
    // x 2 opaque is 4 x 3 colour bytes, 21 in all; a common alpha adds one byte before 2 x 3
    // colour bytes; mixed alphas take 4 bytes a pixel; masked rows add a 4-byte key, one mask bit
    // a pixel rounded up to bytes (16 bits is 2, 2 bits is 1) and 3 colour bytes for the single
    // visible pixel.
    const row rows[] = {
        {"opaque 2x2", 2, 2, {O, O, O, O}, 0x00, 21},
        {"common alpha 128", 2, 1, {H, H}, 0x01, 9 + 1 + 6},
        {"alphas 255 and 128", 2, 1, {O, H}, 0x02, 9 + 8},
        {"15 of 16 transparent", 4, 4, one, 0x0C, 9 + 4 + 2 + 3},
        {"one of two transparent", 2, 1, {O, T}, 0x0C, 9 + 4 + 1 + 3},
    };
    for (const row& r : rows) {
        auto sprite = Picture(r.w, r.h, r.pixels);
        EXPECT_EQ(sprite->AnalyseAlpha(nullptr, nullptr), r.flags) << r.what;
        int32_t size = 0;
        const std::vector<uint8_t> bytes = Stored(*sprite, size);
        EXPECT_EQ(size, r.size) << r.what;
        ASSERT_EQ(bytes.size(), static_cast<size_t>(r.size)) << r.what;
        EXPECT_EQ(bytes[8], r.flags) << r.what;

        ksprite back;
        EXPECT_EQ(ReadBack(bytes, back), r.size - 4) << r.what;
        ASSERT_NE(back.image, nullptr);
        for (size_t k = 0; k < r.pixels.size(); ++k) {
            // A transparent pixel may come back with any colour, so only its alpha is compared;
            // every other pixel must match exactly.
            const uint32_t want = (r.pixels[k] >> 24) == 0 ? back.image->pixels[k] : r.pixels[k];
            EXPECT_EQ(back.image->pixels[k], want) << r.what << " pixel " << k;
            EXPECT_EQ(back.image->pixels[k] >> 24, r.pixels[k] >> 24) << r.what << " pixel " << k;
        }
        // A sprite just read is marked dirty.
        EXPECT_EQ(back.IsDirty(), 1);
    }
}

TEST(SpriteStore, MaskPaddingAndKeyChoice)
{
    // 3 x 3, eight transparent: 9 < 3 x 8 x 8, a 2-byte mask whose bits 9-15 are 0.
    std::vector<uint32_t> pixels(9, MakePixel(1, 2, 3, 0));
    pixels[4] = MakePixel(200, 0, 0, 255);
    auto masked = Picture(3, 3, pixels);
    int32_t size = 0;
    const std::vector<uint8_t> bytes = Stored(*masked, size);
    ASSERT_EQ(bytes[8] & 0x08, 0x08);
    const size_t maskat = 9 + 4;  // after the key
    // Mask bits run from the low bit up, one per pixel, set where transparent: 0xEF sets bits 0-3
    // and 5-7 and leaves bit 4, the opaque centre, clear; the second byte 0x01 holds pixel 8.
    EXPECT_EQ(bytes[maskat], 0xEF);
    EXPECT_EQ(bytes[maskat + 1], 0x01);

    // The last transparent pixel's colour is used by a visible pixel: the key
    // is the smallest unused colour (0, with no black visible pixel). (The
    // pictures are small enough for a mask too: flags 0x0C.)
    auto clash = Picture(2, 1, {MakePixel(7, 7, 7, 255), MakePixel(7, 7, 7, 0)});
    uint32_t key = 99;
    // The transparent (7, 7, 7) clashes with the visible (7, 7, 7) although their alphas differ,
    // so colours are compared without alpha here.
    EXPECT_EQ(clash->AnalyseAlpha(&key, nullptr), 0x0C);
    EXPECT_EQ(key, 0u);
    auto black = Picture(2, 1, {MakePixel(0, 0, 0, 255), MakePixel(7, 7, 7, 0)});
    EXPECT_EQ(black->AnalyseAlpha(&key, nullptr), 0x0C);
    EXPECT_EQ(key, MakePixel(7, 7, 7, 0));  // its own colour is free
    auto taken = Picture(3, 1, {MakePixel(0, 0, 0, 255), MakePixel(7, 7, 7, 255), MakePixel(7, 7, 7, 0)});
    // 0 is taken by the black pixel and the transparent pixel's colour by the second visible one,
    // so the smallest free value is 1.
    EXPECT_EQ(taken->AnalyseAlpha(&key, nullptr), 0x0C);
    EXPECT_EQ(key, 1u);
}

TEST(SpriteStore, ShortRecordsFailWithoutChangingTheSprite)
{
    auto sprite = Picture(4, 2, std::vector<uint32_t>(8, MakePixel(1, 2, 3, 255)));
    int32_t size = 0;
    const std::vector<uint8_t> bytes = Stored(*sprite, size);
    // Cuts at 4 (the id alone), 7, 9 and one byte short of the end; each must answer -1 and leave
    // keep's 1 x 1 picture in place.
    for (size_t cut : {size_t{4}, size_t{7}, size_t{9}, bytes.size() - 1}) {
        auto keep = Picture(1, 1, {MakePixel(5, 5, 5, 255)});
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        EXPECT_EQ(ReadBack(part, *keep), -1) << cut;
        ASSERT_NE(keep->image, nullptr);
        EXPECT_EQ(keep->image->width, 1) << cut;
    }
    // A whole record, but fewer bytes allowed than it needs.
    ksprite limited;
    // After the 4-byte id the record needs size - 4 bytes; allowing size - 5 is one short.
    EXPECT_EQ(ReadBack(bytes, limited, size - 5), -1);
    EXPECT_EQ(limited.image, nullptr);
    // A huge size claimed by a tiny record is refused before allocating.
    std::vector<uint8_t> huge = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3};
    ksprite none;
    EXPECT_EQ(ReadBack(huge, none), -1);
    EXPECT_EQ(none.image, nullptr);
}

// A sprite among a container's children that is cut short must fail the
// container's read: taken as a record of no bytes, the container read on in
// the wrong place and, on zero bytes (black pixels, empty frames), reported
// the damaged file as loaded, without the picture.
TEST(SpriteStore, AContainerRefusesASpriteChildCutShort)
{
    RegisterFactories();
    auto* black = new ksprite(0x206);
    black->Allocate(2, 2);
    black->Fill(0, 0, 0, 255);
    auto* framed = new kspritemap(0x307);
    framed->Allocate(1, 1);
    framed->Fill(0, 0, 0, 255);
    framed->SetFrameCount(2);
    for (ksprite* child : {static_cast<ksprite*>(black), static_cast<ksprite*>(framed)}) {
        recordfile file;
        kmother mother(0x10004);
        mother.state = kmother::kLoaded;
        mother.Adopt(child);
        const int32_t size = file.Store(mother, kstoreflags::Binary);
        const std::vector<uint8_t> bytes = file.Bytes();
        ASSERT_EQ(bytes.size(), static_cast<size_t>(size));
        kmother whole;
        // The whole file loads with its one child, so each failure below comes from the cut alone.
        ASSERT_TRUE(whole.LoadFile(kstring(file.path.c_str())));
        ASSERT_EQ(whole.children.size(), 1u);
        // Every proper prefix, down to a single byte, is written over the same file and must be
        // refused.
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            kstream writer;
            // Opening with the shortened bytes replaces the file's content; Close comes before
            // LoadFile so the load sees them.
            file.OpenWith(writer, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
            writer.Close();
            kmother partial;
            EXPECT_FALSE(partial.LoadFile(kstring(file.path.c_str()))) << "child " << child->id << ", cut " << cut;
        }
    }
}

TEST(SpriteStore, FilesRoundTripAndFailuresCreateNothing)
{
    recordfile folder;
    const std::string path = folder.folder + "/picture.ksp";
    auto sprite = Picture(3, 2, {MakePixel(1, 2, 3, 255), MakePixel(4, 5, 6, 128), 0, MakePixel(7, 8, 9, 255), 0, 0});
    ASSERT_TRUE(sprite->SaveFile(kstring(path.c_str())));

    ksprite loaded;
    ASSERT_TRUE(loaded.LoadFile(kstring(path.c_str())));
    EXPECT_EQ(loaded.id, 0x1234u);
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_EQ(loaded.image->width, 3);
    EXPECT_EQ(loaded.image->pixels[1], MakePixel(4, 5, 6, 128));
    EXPECT_EQ(loaded.image->pixels[3], MakePixel(7, 8, 9, 255));

    const std::string missing = folder.folder + "/missing.ksp";
    EXPECT_FALSE(loaded.LoadFile(kstring(missing.c_str())));
    // A failed load must not create the file it looked for.
    EXPECT_FALSE(std::filesystem::exists(missing));

    // Two bytes cut from the end must fail the load and leave the sprite as it was: id 77 and no
    // image.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2);
    ksprite truncated(77);
    EXPECT_FALSE(truncated.LoadFile(kstring(path.c_str())));
    EXPECT_EQ(truncated.id, 77u);
    EXPECT_EQ(truncated.image, nullptr);

    EXPECT_FALSE(sprite->SaveFile(kstring((folder.folder + "/no/such/folder/x.ksp").c_str())));
    // Writes to /dev/full fail for lack of space, so SaveFile must report a failed write as well
    // as a failed open; systems without that device skip the check.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(sprite->SaveFile(kstring("/dev/full")));
    }
}

TEST(SpriteMap, FramesAndTheirRecord)
{
    kspritemap map;
    // A count of 0 leaves no table at all, and FramePtr answers null.
    map.SetFrameCount(0);
    EXPECT_EQ(map.frames, nullptr);
    EXPECT_EQ(map.FramePtr(0), nullptr);
    map.SetFrameCount(3);
    map.SetFrame(2, rect2r(1.0f, 2.0f, 3, 4));
    // Valid indices run 0 to count - 1; GetFrame on index 3 answers an empty frame.
    map.SetFrame(3, rect2r(9.0f, 9.0f, 9, 9));  // out of range: ignored
    ASSERT_NE(map.FramePtr(2), nullptr);
    EXPECT_EQ(map.FramePtr(2)->width, 3);
    EXPECT_EQ(map.GetFrame(3).width, 0);
    EXPECT_FALSE(map.QueryFlag());

    map.Allocate(1, 1);
    map.Fill(1, 2, 3, 255);
    map.SetFrameCount(2);
    map.SetFrame(1, rect2r(0.5f, 0.0f, 1, 1));
    recordfile file;
    const int32_t size = file.Store(map, 0);
    const std::vector<uint8_t> bytes = file.Bytes();
    // A 1 x 1 opaque picture takes 9 + 3 bytes; after it come a 2-byte count (2, then 0, low byte
    // first) and 12 bytes a frame, 2 x 12 = 24.
    const int32_t sprite = 9 + 3;
    EXPECT_EQ(size, sprite + 2 + 24);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(size));
    EXPECT_EQ(bytes[sprite], 2);
    EXPECT_EQ(bytes[sprite + 1], 0);

    kspritemap back;
    EXPECT_EQ(ReadBack(bytes, back), size - 4);
    ASSERT_EQ(back.framecount, 2);
    EXPECT_EQ(back.GetFrame(1).position.x, 0.5f);

    // Exactly the sprite record available: no frames, answer 0.
    kspritemap bare;
    // With available limited to the sprite part after the id, the map reads no frame table and
    // answers 0.
    EXPECT_EQ(ReadBack(bytes, bare, sprite - 4), 0);
    EXPECT_EQ(bare.framecount, 0);
    // A frame cut short drops the whole table and fails.
    kspritemap cut;
    // Cutting 3 bytes leaves the second frame incomplete.
    const std::vector<uint8_t> part(bytes.begin(), bytes.end() - 3);
    EXPECT_EQ(ReadBack(part, cut), -1);
    EXPECT_EQ(cut.framecount, 0);
    EXPECT_EQ(cut.frames, nullptr);
}

TEST(GuiSkin, CellsAreCutFromTheFrames)
{
    auto* skin = new kGUIquadimg;
    skin->AddRef();  // its holder, as kcore is
    // Frame i sits at x = i with height i % 7 + 1, so a cell's x tells which frame it came from
    // and the heights differ for the metrics.
    skin->SetFrameCount(230);
    for (uint16_t i = 0; i < 230; ++i)
        skin->SetFrame(i, rect2r(static_cast<float>(i), 0.0f, 1, static_cast<uint16_t>(i % 7 + 1)));
    kskintable table;
    BuildSkinTable(table, skin);
    kquadpairs pairs;
    BuildQuadPairs(pairs, skin);
    kquadtable quads;
    BuildQuadTable(8, skin, quads);
    kquadset set;
    BuildQuadSet(skin, set);
    // The skin table, quad table and quad set each add a reference and the pairs none, so 1 + 3 =
    // 4.
    EXPECT_EQ(skin->refcount, 4);  // holder and three records; pairs hold none
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(table.cells[g][9].position.x, 219.0f + g);
    EXPECT_EQ(pairs.cells[0][9].position.x, 224.0f);
    EXPECT_EQ(pairs.cells[1][9].position.x, 225.0f);
    // Cell (1, 2) of the quad table comes from frame 46 + 8 + 1 = 55, the 8 being the first
    // argument of BuildQuadTable.
    EXPECT_EQ(quads.cells[1][2].position.x, 46.0f + 8 + 1);
    EXPECT_EQ(set.groups[3][1].position.x, 26.0f);
    auto h = [&](int g) { return table.cells[g][0].height; };
    EXPECT_EQ(table.metrics[1], (h(2) - h(0)) / 2);
    EXPECT_EQ(table.metrics[3], (h(4) - h(2)) / 2);
    EXPECT_EQ(table.metrics[4], table.cells[4][0].width);

    // Fewer frames: missing cells are empty.
    kGUIquadimg small;
    small.SetFrameCount(20);
    kskintable partial;
    BuildSkinTable(partial, &small, false);  // a stack skin: no reference
    EXPECT_EQ(partial.cells[0][0].height, 0);  // frame 12 exists but is empty
    EXPECT_EQ(partial.cells[0][1].width, 0);   // frame 35 is missing

    BuildQuadSet(nullptr, set);
    BuildQuadTable(8, nullptr, quads);
    BuildSkinTable(table, nullptr);
    // Building from null releases what each record held, back to the holder's one reference.
    EXPECT_EQ(skin->refcount, 1);
    skin->Release();  // the last reference frees it
}

TEST(GuiSkin, StoredMetricsWinOverComputedOnes)
{
    kGUIquadimg skin;
    skin.Allocate(2, 2);
    skin.Fill(1, 1, 1, 255);
    skin.SetFrameCount(17);
    // Only frame 16 has a size, 2 x 2, which is where the table's cell (4, 0) comes from below.
    skin.SetFrame(16, rect2r(0.0f, 0.0f, 2, 2));
    for (int i = 0; i < 6; ++i)
        skin.skintable->metrics[i] = 100 + i;
    recordfile file;
    // The record carries the skin table's metrics, set here to 100 to 105.
    const int32_t size = file.Store(skin, 0);
    EXPECT_EQ(static_cast<size_t>(size), file.Bytes().size());

    // FromText reads the stored record; the loaded table keeps the stored metrics instead of
    // computing them from the frames.
    EXPECT_TRUE(skin.FromText(kstring(file.path.c_str())));
    kGUIquadimg back;
    ASSERT_TRUE(back.FromText(kstring(file.path.c_str())));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(back.skintable->metrics[i], 100 + i) << i;
    EXPECT_EQ(back.skintable->cells[4][0].width, 2);
    EXPECT_EQ(back.refcount, 0);  // its own records hold no reference
    kstring name;
    EXPECT_STREQ(back.TypeName(name).c_str(), "GUI resource (GUIquadimg)");
    EXPECT_EQ(back.TypeId(), 25u);
}

TEST(GuiSkin, DefaultSliderTable)
{
    kGUIquadimg skin;
    kstring error;
    // The folder does not exist, so the picture cannot load and the error names its file; the
    // cells and metrics are still filled.
    BuildDefaultSliderSkin(skin, kstring(ORVANE_TEST_DATA "/no-such-folder/"), &error);
    EXPECT_NE(std::string(error.c_str()).find("kgui_blue.png"), std::string::npos);
    const kskintable& t = *skin.skintable;
    ASSERT_NE(t.sprite, nullptr);
    // The table's sprite has exactly one reference.
    EXPECT_EQ(t.sprite->refcount, 1);
    struct cell {
        int group, kind;
        rect2r want;
    };
    for (const cell& c : {cell{0, 0, rect2r(45, 0, 5, 18)}, cell{3, 0, rect2r(51, 0, 1, 18)},
                         cell{4, 5, rect2r(52, 195, 32, 18)}, cell{4, 7, rect2r(165, 39, 32, 18)},
                         cell{1, 9, rect2r(163, 117, 1, 18)}}) {
        const rect2r& got = t.cells[c.group][c.kind];
        EXPECT_EQ(got.position.x, c.want.position.x) << c.group << "/" << c.kind;
        EXPECT_EQ(got.position.y, c.want.position.y) << c.group << "/" << c.kind;
        EXPECT_EQ(got.width, c.want.width) << c.group << "/" << c.kind;
        EXPECT_EQ(got.height, c.want.height) << c.group << "/" << c.kind;
    }
    EXPECT_EQ(t.metrics[4], 10);
    EXPECT_EQ(t.metrics[5], 80);
    int32_t thickness = 0;
    // The thickness comes out as the cells' common height, 18.
    kskintable::SliderThickness(t, &thickness);
    EXPECT_EQ(thickness, 18);

    kskintable odd;
    odd.cells[0][0].height = 10;
    odd.cells[1][0].height = 3;
    odd.cells[2][0].height = 14;
    odd.cells[3][0].height = 20;
    odd.cells[4][0].height = 30;
    odd.metrics[1] = 2;
    odd.metrics[3] = -5;
    kskintable::SliderThickness(odd, &thickness);
    EXPECT_EQ(thickness, 33);  // max(10, 3, 16, 22, 3 + 30)
}
