/*
 * Cuts the frames of a GUI skin sprite map into the per-kind cell tables its widgets draw from,
 * and manages the references those tables hold on a skin. Read loads the sprite map, then rebuilds
 * the quad set, both quad tables, the slider table and the quad pairs from it. Each cell is frame
 * kFramesPerKind × kind + a fixed first frame + group. Six slider metrics stored after the map
 * then replace the computed ones. The skin owns all five tables, and a default slider table can be
 * filled from fixed cells and a picture loaded from a folder.
 */
#include "kguiquadimg.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "kstream.h"
#include "valueio.h"

namespace {

void Hold(kitem* item, bool hold)
{
    if (item && hold)
        item->AddRef();
}

// A record releases only a reference it noted as held, so records built without holding never
// release their skin.
void Drop(kitem* item, bool held)
{
    if (item && held)
        item->Release();
}

// Points a cell record at its new skin: the reference it held on the old
// one goes, and one is held on the new one unless the record must not keep
// it alive (the skin's own records).
template <typename Field>
void RetainSkin(Field*& field, bool& heldref, kGUIquadimg* skin, bool hold)
{
    // The old reference goes before the new skin is stored; heldref records whether one is now
    // held, for Drop to honour later.
    Drop(field, heldref);
    field = skin;
    heldref = skin && hold;
    Hold(skin, heldref);
}

// Without a skin every cell is an empty rectangle.
rect2r Frame(const kGUIquadimg* skin, int index)
{
    return skin ? skin->GetFrame(static_cast<uint16_t>(index)) : rect2r();
}

}  // namespace

kquadset::~kquadset()
{
    for (rect2r*& group : groups) {
        delete[] group;
        group = nullptr;
    }
    Drop(skin, heldref);
}

kquadtable::~kquadtable() { Drop(skin, heldref); }

kskintable::~kskintable() { Drop(sprite, heldref); }

void kskintable::SliderThickness(const kskintable& table, int32_t* thickness)
{
    if (!thickness)
        return;
    // The thickness is the tallest piece across the slider: caps and track at 0, thumb pieces
    // shifted by metric 1, the grip by metrics 1 and 3. With the default cells, all 18 high, and
    // zero metrics it is 18.
    auto height = [&](int g) { return static_cast<int32_t>(table.cells[g][0].height); };
    const int32_t m1 = table.metrics[1], m3 = table.metrics[3];
    *thickness = std::max({height(0), height(1), std::abs(m1) + height(2), std::abs(m1) + height(3),
                           std::abs(m1 + m3) + height(4)});
}

void BuildQuadSet(kGUIquadimg* skin, kquadset& set, bool hold)
{
    // Old group arrays are freed first, so a rebuild does not leak and a null skin leaves every
    // group null.
    for (rect2r*& group : set.groups) {
        delete[] group;
        group = nullptr;
    }
    RetainSkin(set.skin, set.heldref, skin, hold);
    if (!skin)
        return;
    // Group g of kind k is frame kFramesPerKind × k + g. The quad tables count from their first
    // frame (4 or 8), the slider table from 12, the pairs from 17.
    for (int g = 0; g < 4; ++g) {
        set.groups[g] = new rect2r[kSkinKinds];
        for (int k = 0; k < kSkinKinds; ++k)
            set.groups[g][k] = Frame(skin, kFramesPerKind * k + g);
    }
}

void BuildQuadTable(uint16_t first, kGUIquadimg* skin, kquadtable& table, bool hold)
{
    RetainSkin(table.skin, table.heldref, skin, hold);
    if (!skin)
        return;
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < kSkinKinds; ++k)
            table.cells[g][k] = Frame(skin, kFramesPerKind * k + first + g);
}

void BuildSkinTable(kskintable& table, kGUIquadimg* skin, bool hold)
{
    RetainSkin(table.sprite, table.heldref, skin, hold);
    if (!skin)
        return;
    for (int g = 0; g < 5; ++g)
        for (int k = 0; k < kSkinKinds; ++k)
            table.cells[g][k] = Frame(skin, kFramesPerKind * k + 12 + g);
    auto width = [&](int g) { return static_cast<int32_t>(table.cells[g][0].width); };
    auto height = [&](int g) { return static_cast<int32_t>(table.cells[g][0].height); };
    table.metrics[0] = 0;
    // Metric 1 is half the height difference between thumb cap and track cap, and metric 3 between
    // grip and thumb cap, truncated toward zero: a track 18 high and a thumb 22 high give 2.
    table.metrics[1] = (height(2) - height(0)) / 2;
    table.metrics[2] = 0;
    table.metrics[3] = (height(4) - height(2)) / 2;
    // The grip's smallest and largest length both start as the width of kind 0's grip cell.
    table.metrics[4] = width(4);
    table.metrics[5] = width(4);
}

void BuildQuadPairs(kquadpairs& pairs, kGUIquadimg* skin)
{
    // The pairs keep a plain pointer to the skin and hold no reference.
    pairs.skin = skin;
    if (!skin)
        return;
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < kSkinKinds; ++k)
            pairs.cells[g][k] = Frame(skin, kFramesPerKind * k + 17 + g);
}

kGUIquadimg::kGUIquadimg(uint32_t itemid)
    : kspritemap(itemid),
      quadset(new kquadset),
      quadtable(new kquadtable),
      quadtable2(new kquadtable),
      skintable(new kskintable),
      quadpairs(new kquadpairs)
{
}

kGUIquadimg::~kGUIquadimg()
{
    delete quadset;
    delete quadtable;
    delete quadtable2;
    delete skintable;
    delete quadpairs;
}

void kGUIquadimg::ReplaceSkinTable(kskintable* table)
{
    // Installing the table already in place does nothing, so it is not freed; null puts a new
    // empty table in, so skintable is never null.
    if (table == skintable)
        return;
    delete skintable;
    skintable = table ? table : new kskintable;
}

kstring& kGUIquadimg::TypeName(kstring& out) const
{
    out = "GUI resource (GUIquadimg)";
    return out;
}

int32_t kGUIquadimg::Store(kstream& stream, uint8_t flags) const
{
    const int32_t map = kspritemap::Store(stream, flags);
    if (map == 0)
        return 0;
    // Metrics 4 and 5 are written first, and Read maps them back in the same order.
    for (int index : {4, 5, 0, 1, 2, 3})
        stream.WriteLE<int32_t>(skintable->metrics[index]);
    return map + 24;
}

int32_t kGUIquadimg::Read(kstream& stream, int32_t available, uint8_t flags)
{
    const int32_t map = kspritemap::Read(stream, available, flags);
    // Without a map the frames are emptied; a failed read gives -1, and a record that was not
    // stored gives 0.
    if (map <= 0) {
        Allocate(0, 0);
        return map < 0 ? -1 : 0;  // a failed map read stays a failure
    }
    // The skin's own records do not hold references on it: they would keep
    // their owner alive for ever.
    BuildQuadSet(this, *quadset, false);
    BuildQuadTable(4, this, *quadtable, false);
    BuildQuadTable(8, this, *quadtable2, false);
    BuildSkinTable(*skintable, this, false);
    BuildQuadPairs(*quadpairs, this);
    int32_t metrics[6];
    // The budget left after the map is used, or the unbounded marker is passed on; a record
    // without metrics keeps the computed ones.
    if (!valueio::ReadExact(stream, available == valueio::kUnbounded ? available : available - map, metrics,
                            sizeof metrics))
        return map;  // the computed metrics stay
    int32_t* m = skintable->metrics;
    m[4] = metrics[0];
    m[5] = metrics[1];
    m[0] = metrics[2];
    m[1] = metrics[3];
    m[2] = metrics[4];
    m[3] = metrics[5];
    return map + 24;
}

bool kGUIquadimg::FromText(const kstring& text)
{
    kstream stream;
    if (!stream.Open(0x88, text))
        return false;
    uint32_t fileid = 0;
    // The id precedes the record; Read's result is not checked, so the call returns true once the
    // id is read.
    if (!stream.ReadLE(fileid))
        return false;
    id = fileid;
    Read(stream, valueio::kUnbounded, kstoreflags::Binary);
    stream.Close();
    return true;
}

void FillDefaultSliderCells(kskintable& table)
{
    const rect2r kind0[5] = {
        rect2r(45.0f, 0.0f, 5, 18), rect2r(50.0f, 0.0f, 1, 18), rect2r(45.0f, 0.0f, 5, 18),
        rect2r(51.0f, 0.0f, 1, 18), rect2r(52.0f, 0.0f, 32, 18),
    };
    for (int g = 0; g < 5; ++g) {
        table.cells[g][0] = kind0[g];
        // Kinds 1 to 5 repeat kind 0, 39 further down per kind, and kinds 6 to 9 copy kinds 0 to
        // 3, 113 to the right: group 4 of kind 7 sits at (52 + 113, 39) = (165, 39).
        for (int k = 1; k <= 5; ++k)
            table.cells[g][k] = rect2r(kind0[g].position.x, kind0[g].position.y + 39.0f * k, kind0[g].width,
                                       kind0[g].height);
        for (int k = 6; k <= 9; ++k) {
            const rect2r& from = table.cells[g][k - 6];
            table.cells[g][k] = rect2r(from.position.x + 113.0f, from.position.y, from.width, from.height);
        }
    }
    // Draw bounds the grip's length between metrics 4 and 5, here 10 and 80, and draws no grip
    // when the thumb's middle is shorter than 10.
    const int32_t metrics[6] = {0, 0, 0, 0, 10, 80};
    std::copy(metrics, metrics + 6, table.metrics);
}

bool BuildDefaultSliderSkin(kGUIquadimg& skin, const kstring& folder, kstring* error)
{
    auto* table = new kskintable;
    auto* picture = new ksprite;
    // The folder is prefixed as it is, so it must end with its separator.
    const kstring path((std::string(folder.c_str()) + "kgui_blue.png").c_str());
    const bool loaded = picture->LoadImage(path);
    // The table holds the picture's one reference and releases it when it
    // is destroyed: never freed while in use, never released twice.
    table->sprite = picture;
    table->heldref = true;
    picture->AddRef();
    FillDefaultSliderCells(*table);
    // The table is installed even when the picture fails to load, and the error text is set only
    // when a place for it is given.
    skin.ReplaceSkinTable(table);
    if (!loaded && error) {
        *error = kstring(("Unable to load the GUI picture " + std::string(path.c_str())).c_str());
    }
    return loaded;
}
