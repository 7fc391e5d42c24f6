#pragma once
// kchipitem: a moving item that draws one frame of a shared sprite map;
// ksyncchipitem: a moving item that draws, at its own position, whatever
// frame its master chip shows. Both hold a reference on what they show and
// are listed for depth-sorted drawing while that picture is translucent.

#include <cstdint>

#include "kpitem.h"

class ksprite;

class kchipitem : public kpitem {
public:
    static constexpr uint32_t kTypeCode = 2;
    static constexpr uint16_t kNoFrame = 0xffff;
    // Stored record after the id: the kpitem fields with the frame after
    // the physics bytes and the sprite id at the end.
    static constexpr int32_t kChipRecordSize = kRecordSize + 2 + 4;

    uint16_t frame = kNoFrame;  // frame of the sprite map to draw
    ksprite* sprite = nullptr;  // reference held; usually a kspritemap

    static kitem* Create(uint32_t itemid);
    explicit kchipitem(uint32_t itemid = 0) : kpitem(itemid) {}
    ~kchipitem() override;

    bool IsTranslucent() const;

    // kioobject
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    // kitem
    // The frame at the item's position; a translucent picture only in the
    // depth-sorted pass.
    void Draw(uint8_t pass) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;

    // Draws what the chip shows with its bottom-left corner at `corner`.
    void DrawPicture(uint8_t pass, const vect3r& corner) const;

    // Takes the query's result (a sprite, or null) as the sprite shown,
    // moving the item between the plain and the depth-sorted drawing.
    virtual void SetSprite(const kfindquery& query);

private:
    uint32_t ListWord(bool adding) const;
};

class ksyncchipitem : public kpitem {
public:
    static constexpr uint32_t kTypeCode = 66;
    static constexpr uint32_t kNoMaster = 0xffffffff;  // stored master id of none
    static constexpr int32_t kSyncRecordSize = kRecordSize + 4;

    kchipitem* master = nullptr;  // reference held

    static kitem* Create(uint32_t itemid);
    explicit ksyncchipitem(uint32_t itemid = 0) : kpitem(itemid) {}
    ~ksyncchipitem() override;

    // Whether the picture shown (the master's) is translucent.
    bool IsTranslucent() const { return master && master->IsTranslucent(); }
    // Takes a chip as master (null: none), releasing the old one.
    void SetMaster(kchipitem* chip);

    // kioobject
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    // kitem
    // The master's frame at this item's own position.
    void Draw(uint8_t pass) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;

private:
    uint32_t ListWord(bool adding) const;
};

// The subscription word of a chip that shows a picture: colliders unless
// static, movers while moving, the depth-sorted list while translucent.
uint32_t ChipListWord(const kpitem& item, bool adding, bool translucent);
