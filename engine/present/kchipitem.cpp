/*
 * Draws scene items with a sprite picture. A kchipitem holds one counted sprite reference and a
 * frame number. A ksyncchipitem holds a counted reference to a kchipitem master and draws that
 * master's picture at its own position. Both get their container subscription word from
 * ChipListWord, based on the item's static and moving state and whether the shown picture is
 * translucent. They post that word when attached, and sync their position before posting the
 * removal word when detached. Read resolves stored ids by posting MsgFindById with a kfindquery
 * and taking its result.
 */
#include "kchipitem.h"

#include "keventitem.h"
#include "ksprite.h"
#include "kspritemap.h"
#include "kstream.h"

uint32_t ChipListWord(const kpitem& item, bool adding, bool translucent) {
    return kpitemlists::Word(adding, !item.IsStatic(), item.IsMoving(), translucent);
}

namespace {

// Attach and detach of both chip classes: sync first when detaching, then
// tell the container directly.
void ChipNotify(kpitem& item, uint32_t message, kitem* container, uint32_t attachword,
                uint32_t detachword) {
    uint32_t word = 0;
    if (message == MsgAttached) {
        // The absolute position counts as set last, so a later sync keeps it and derives the
        // relative position from the new container.
        item.syncflags = keventitem::kAbsoluteSetLast;
        word = attachword;
    } else if (message == MsgDetached) {
        // Syncing before the container is told keeps both position fields consistent while the
        // item still sits in its old container.
        item.SyncPosition();
        word = detachword;
    }
    // Messages other than attach and detach leave the word at zero, so nothing is posted; nothing
    // is posted without a container either.
    if (word && container) container->Post(word, &item, nullptr);
}

}  // namespace

// ---- kchipitem --------------------------------------------------------------

kitem* kchipitem::Create(uint32_t itemid) { return new kchipitem(itemid); }

kchipitem::~kchipitem() {
    // The removal word is computed before the sprite is released, because IsTranslucent reads the
    // sprite.
    LeaveParent(ListWord(false));
    if (sprite) sprite->Release();
    sprite = nullptr;
}

bool kchipitem::IsTranslucent() const { return sprite && sprite->IsTranslucent(); }

uint32_t kchipitem::ListWord(bool adding) const { return ChipListWord(*this, adding, IsTranslucent()); }

void kchipitem::Notify(uint32_t message, kitem* container, void*) {
    // Computed before the sync, which does not change what is shown.
    ChipNotify(*this, message, container, ListWord(true), ListWord(false));
}

void kchipitem::DrawPicture(uint8_t pass, const vect3r& corner) const {
    if (!sprite) return;
    // A translucent sprite draws only in odd passes (bit 0 set), so pass 2 skips it and pass 3
    // draws it. An opaque one draws in every pass.
    if (sprite->IsTranslucent() && !(pass & 1)) return;
    // A plain sprite has no frames: the whole picture is shown.
    if (auto* map = dynamic_cast<kspritemap*>(sprite))
        map->DrawFrameAt(frame, corner, nullptr, nullptr, nullptr, nullptr);
    else
        sprite->DrawAt(nullptr, corner, nullptr, nullptr, nullptr, nullptr);
}

void kchipitem::Draw(uint8_t pass) { DrawPicture(pass, GetPosition()); }

void kchipitem::SetSprite(const kfindquery& query) {
    // A query result that is not a sprite becomes null here.
    ksprite* next = dynamic_cast<ksprite*>(query.result);
    ksprite* current = sprite;
    const bool nexttranslucent = next && next->IsTranslucent();
    if (current) {
        const bool wastranslucent = current->IsTranslucent();
        // Posts only on a change of translucency. Translucent to opaque or to none leaves the
        // sorted list; opaque to translucent joins it.
        if (wastranslucent && !nexttranslucent) Post(kpitemlists::RemoveSorted, this, nullptr);
        if (!wastranslucent && nexttranslucent) Post(kpitemlists::AddSorted, this, nullptr);
        // The new reference is taken before the old one is released, so a sprite set again as
        // itself never drops to zero references in between.
        if (next) next->AddRef();
        sprite = next;
        current->Release();
    } else if (next) {
        sprite = next;
        next->AddRef();
        if (nexttranslucent) Post(kpitemlists::AddSorted, this, nullptr);
    }
}

int32_t kchipitem::Store(kstream& stream, uint8_t flags) const {
    // Nothing is written and 0 is returned when the flags do not select this item.
    if (!IsStored(flags)) return 0;
    stream.WriteLE(id);
    StorePhysics(stream);
    stream.WriteLE(frame);
    Vect3rStore(kstoreflags::Binary, stream, relposition);
    motion.Store(stream, kstoreflags::Binary);
    // A zero sprite id stands for no sprite, and Read then looks nothing up.
    stream.WriteLE<uint32_t>(sprite ? sprite->id : 0);
    // The 4 counts the id written first, which kChipRecordSize leaves out.
    return 4 + kChipRecordSize;
}

int32_t kchipitem::Read(kstream& stream, int32_t available, uint8_t) {
    // The old sprite may be shared: only this chip's reference goes.
    if (sprite) SetSprite(kfindquery{});
    uint16_t newframe = 0;
    uint32_t spriteid = 0;
    // Fills the frame (2 bytes) and the sprite id (4 bytes) after the common fields.
    if (!ReadRecord(stream, available, &newframe, 2, &spriteid, 4)) return -1;
    frame = newframe;
    if (spriteid != 0) {
        kfindquery query;
        query.id = spriteid;
        Post(MsgFindById, this, &query);
        SetSprite(query);
    }
    // Translucency is passed as false because SetSprite has already posted AddSorted for a
    // translucent sprite.
    const uint32_t word = ChipListWord(*this, true, false);
    if (word) Post(word, this, nullptr);
    return kChipRecordSize;
}

// ---- ksyncchipitem ------------------------------------------------------------

kitem* ksyncchipitem::Create(uint32_t itemid) { return new ksyncchipitem(itemid); }

ksyncchipitem::~ksyncchipitem() {
    LeaveParent(ListWord(false));
    // Releases the master's reference.
    SetMaster(nullptr);
}

uint32_t ksyncchipitem::ListWord(bool adding) const {
    return ChipListWord(*this, adding, IsTranslucent());
}

void ksyncchipitem::Draw(uint8_t pass) {
    // Without a master nothing is drawn. Otherwise the master's sprite, frame and pass rule are
    // used at this item's position.
    if (master) master->DrawPicture(pass, GetPosition());
}

void ksyncchipitem::Notify(uint32_t message, kitem* container, void*) {
    ChipNotify(*this, message, container, ListWord(true), ListWord(false));
}

void ksyncchipitem::SetMaster(kchipitem* chip) {
    // Setting the same chip again returns early, so its count is not touched.
    if (chip == master) return;
    // The reference is added before the old one is released, for the same reason as in SetSprite.
    if (chip) chip->AddRef();
    kchipitem* old = master;
    master = chip;
    if (old) old->Release();
}

int32_t ksyncchipitem::Store(kstream& stream, uint8_t) const {
    stream.WriteLE(id);
    StorePhysics(stream);
    // Unlike kchipitem::Store, this ignores the flags and always writes. The master id follows the
    // physics bytes directly.
    stream.WriteLE<uint32_t>(master ? master->id : kNoMaster);
    Vect3rStore(kstoreflags::Binary, stream, relposition);
    motion.Store(stream, kstoreflags::Binary);
    return 4 + kSyncRecordSize;
}

int32_t ksyncchipitem::Read(kstream& stream, int32_t available, uint8_t) {
    uint32_t masterid = kNoMaster;
    // Only the 4-byte master id follows the common fields.
    if (!ReadRecord(stream, available, &masterid, 4, nullptr, 0)) return -1;
    kchipitem* chip = nullptr;
    if (masterid != kNoMaster) {
        kfindquery query;
        query.id = masterid;
        Post(MsgFindById, this, &query);
        // Only a chip can lend its picture; anything else is no master.
        chip = dynamic_cast<kchipitem*>(query.result);
    }
    // A failed lookup, or a result that is not a chip, sets no master and releases any previous
    // one.
    SetMaster(chip);
    return kSyncRecordSize;
}
