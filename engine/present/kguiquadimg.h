#pragma once
// The GUI skin: a sprite map whose frames are cut into cell records for ten
// widget kinds. Widget kind k owns frames 23k to 23k + 22: 0-3 the quad set,
// 4-7 the quad table, 8-11 the second quad table, 12-16 the skin table,
// 17-18 the quad pairs (19-22 unused; a full skin has 230 frames).
// Every cell is a rectangle of the skin picture, y downward.
#include <cstdint>

#include "kspritemap.h"
#include "kstring.h"

class kGUIquadimg;

constexpr int kSkinKinds = 10;
constexpr int kFramesPerKind = 23;

struct kquadset {
    kGUIquadimg* skin = nullptr;
    rect2r* groups[4] = {};  // each an array of kSkinKinds cells, or null
    bool heldref = false;
    ~kquadset();
};

struct kquadtable {
    kGUIquadimg* skin = nullptr;
    rect2r cells[4][kSkinKinds];
    bool heldref = false;
    ~kquadtable();
};

struct kskintable {
    ksprite* sprite = nullptr;  // the picture the cells belong to
    rect2r cells[5][kSkinKinds];
    int32_t metrics[6] = {};
    bool heldref = false;  // one reference on sprite, released when destroyed
    ~kskintable();

    // The largest of height(0), height(1), |m1| + height(2), |m1| + height(3)
    // and |m1 + m3| + height(4), heights of kind 0.
    static void SliderThickness(const kskintable& table, int32_t* thickness);
};

struct kquadpairs {
    kGUIquadimg* skin = nullptr;  // no reference held
    rect2r cells[2][kSkinKinds];
};

class kGUIquadimg : public kspritemap {
public:
    static constexpr uint32_t kTypeCode = 25;

    kquadset* quadset;
    kquadtable* quadtable;
    kquadtable* quadtable2;
    kskintable* skintable;
    kquadpairs* quadpairs;

    explicit kGUIquadimg(uint32_t itemid = 0);
    ~kGUIquadimg() override;

    // Replaces the skin table (the old one is freed); the skin owns it.
    void ReplaceSkinTable(kskintable* table);

    bool FromText(const kstring& text) override;  // the name of a skin file
    // The sprite map record, then six i32 metrics of the skin table in the
    // order 4, 5, 0, 1, 2, 3.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    uint32_t TypeId() const override { return kTypeCode; }
    kstring& TypeName(kstring& out) const override;
};

// The builders cut cells from the skin's frames (a missing frame gives an
// empty cell) and hold a reference on the skin, except BuildQuadPairs.
// hold = false is for the skin's own records, which must not keep their
// owner alive.
void BuildQuadSet(kGUIquadimg* skin, kquadset& set, bool hold = true);
void BuildQuadTable(uint16_t first, kGUIquadimg* skin, kquadtable& table, bool hold = true);
void BuildSkinTable(kskintable& table, kGUIquadimg* skin, bool hold = true);
void BuildQuadPairs(kquadpairs& pairs, kGUIquadimg* skin);

// The cells and metrics of the default slider table (pixel positions in
// "kgui_blue.png"); the picture is left as it is.
void FillDefaultSliderCells(kskintable& table);

// The default slider table cut at fixed positions from "kgui_blue.png"
// (looked for in folder, "" for the working folder), made the skin's
// skintable. False, with the reason in error when given, when the picture
// cannot be loaded (the table is installed all the same, without picture).
bool BuildDefaultSliderSkin(kGUIquadimg& skin, const kstring& folder, kstring* error);
