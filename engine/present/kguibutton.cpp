#include "kguibutton.h"

#include <algorithm>
#include <cmath>

#include "finitevalues.h"
#include "kalphabet.h"
#include "kcore.h"
#include "kfactories.h"
#include "kguiquadimg.h"
#include "krecitem.h"
#include "kspritemap.h"
#include "kskinpieces.h"
#include "kstream.h"
#include "valueio.h"

namespace {

// The engine's GUI skin, or null without one.
kGUIquadimg* SkinItem() { return enginecore ? dynamic_cast<kGUIquadimg*>(enginecore->guiskin) : nullptr; }

// The quad table of the engine's GUI skin, or null without one.
kquadtable* SkinQuadTable() {
    kGUIquadimg* skin = SkinItem();
    return skin ? skin->quadtable : nullptr;
}

constexpr uint8_t OptionActive = 0x01;
constexpr uint8_t OptionToggle = 0x02;
constexpr uint8_t OptionOwnTable = 0x04;
constexpr float kLabelLift = 0.00001f;  // the label lies just above the face

int32_t Left(int32_t available, int32_t used) { return available < 0 ? -1 : available - used; }

// Whether a stored label of that id may be made: any item placed and drawn
// in a tree, but not the engine's core (a record would make the one core of
// the process a button's child) nor a picture or font, which draw nothing as
// items: they are shared resources, found by id and held by reference.
bool CanBeLabel(uint32_t labelid) {
    switch (labelid & 0x7f) {
    case 5:  // kcore
    case ksprite::kTypeCode:
    case kspritemap::kTypeCode:
    case kalphabet::kTypeCode:
    case kGUIquadimg::kTypeCode:
        return false;
    default:
        return true;
    }
}

uint16_t WholeSize(float size) { return static_cast<uint16_t>(std::clamp(std::trunc(size), 0.0f, 65535.0f)); }

}  // namespace

kitem* kguibutton::Create(uint32_t itemid) { return new kguibutton(itemid); }

kguibutton::kguibutton(uint32_t itemid) : kbutton(itemid) {
    frames.assign(1, rect2r());
    TakeTable(SkinQuadTable(), false);
}

kguibutton::~kguibutton() {
    frames.clear();
    DropTable();
    if (images && parent) Post(kguibuttonlists::Leave, this, nullptr);
    // The kbutton part lets the label go.
}

bool kguibutton::OwnsTable() const { return ownstable; }

void kguibutton::TakeTable(kquadtable* table, bool own) {
    facetable = table;
    ownstable = table && own;
    // The skin's own table lives as long as the skin, whether or not its
    // cells were cut yet (its skin field is set only then).
    heldskin = !table ? nullptr : own ? table->skin : SkinItem();
    if (heldskin) heldskin->AddRef();
}

void kguibutton::DropTable() {
    kitem* skin = heldskin;
    heldskin = nullptr;
    // The table goes first: it may hold a reference of its own on the skin,
    // which must still be alive when that one is released.
    if (ownstable) delete facetable;
    facetable = nullptr;
    ownstable = false;
    if (skin) skin->Release();
}

rect2r kguibutton::FaceCell(uint8_t group, uint8_t kind) const {
    if (!facetable || group >= 4 || kind >= kSkinKinds) return rect2r();
    return facetable->cells[group][kind];
}

// ---- size and drawing ---------------------------------------------------------

void kguibutton::UpdateHitSize() {
    const vect2r label = images ? images->GetSize() : vect2r();
    const rect2r corner = FaceCell(kskingroup::Corner, StateIndex());
    if (frames.empty()) frames.assign(1, rect2r());
    frames[0].width = WholeSize(label.x);
    frames[0].height = WholeSize(label.y);
    hitsize = vect2r(InnerExtent(label.x, marginx) + 2.0f * corner.width,
                     InnerExtent(label.y, marginy) + 2.0f * corner.height);
}

void kguibutton::Draw(uint8_t pass) {
    if (!images) return;
    if (!(pass & 1)) {
        images->Draw(pass);
        return;
    }
    ksprite* skin = facetable ? facetable->skin : nullptr;
    if (!skin) return;
    const uint8_t k = StateIndex();
    const rect2r corner = FaceCell(kskingroup::Corner, k);
    const rect2r hedge = FaceCell(kskingroup::HorizontalEdge, k);
    const rect2r vedge = FaceCell(kskingroup::VerticalEdge, k);
    const rect2r label = frames.empty() ? rect2r() : frames[0];
    const kskinpieces pieces =
        ButtonFacePieces(GetPosition(), corner.width, corner.height, vedge.width, hedge.height,
                         InnerExtent(label.width, marginx), InnerExtent(label.height, marginy));
    for (const kskinpiece& piece : pieces) {
        const rect2r cell = FaceCell(piece.group, k);
        skin->DrawAt(&cell, piece.corner, &piece.edge1, &piece.edge2, nullptr, nullptr);
    }
}

// ---- label and skin -------------------------------------------------------------

void kguibutton::SetLabel(kitem* item, int16_t my, int16_t mx) {
    marginy = my;
    marginx = mx;
    if (!item) {
        if (images) Post(kguibuttonlists::Leave, this, nullptr);
        return;
    }
    kitem* old = images;
    if (!AdoptImages(item)) return;
    UpdateHitSize();
    const rect2r corner = FaceCell(kskingroup::Corner, 0);
    const vect3r a = GetPosition();
    item->SetPosition({a.x + corner.width + mx, a.y + corner.height + my, a.z + kLabelLift});
    if (!old) Post(kguibuttonlists::Join, this, nullptr);
}

void kguibutton::SetSkin(kquadtable* table) {
    if (table && table == facetable) return;
    DropTable();
    if (table && table->skin)
        TakeTable(table, table != SkinQuadTable());
    else
        TakeTable(SkinQuadTable(), false);
}

void kguibutton::DeleteLabel() {
    if (!images) return;
    kitem* old = images;
    images = nullptr;
    Post(kguibuttonlists::Leave, this, nullptr);
    keventitem::ReleaseChild(old, true);
}

// ---- positions and messages -------------------------------------------------------

void kguibutton::SyncOwnPosition() { keventitem::SyncPosition(); }

void kguibutton::SyncPosition() {
    if (images) images->SyncPosition();
    if (!SyncItemPositions(parent, syncflags, relposition, absposition)) return;
    if (images) {
        // Setting the label's relative position again makes it follow.
        images->SetRelativePosition(images->GetRelativePosition());
        images->SyncPosition();
    }
    syncflags = 0;
}

void kguibutton::Notify(uint32_t message, kitem* container, void* payload) {
    if (message == MsgDetached) {
        SyncOwnPosition();
        if (images) {
            images->Notify(MsgDetached, this, nullptr);
            Post(kguibuttonlists::Leave, this, nullptr);
        }
    } else if (message == MsgAttached) {
        syncflags = kAbsoluteSetLast;
        if (images) {
            Post(kguibuttonlists::Join, this, nullptr);
            images->Notify(MsgAttached, this, nullptr);
        }
    } else {
        kbutton::Notify(message, container, payload);
    }
}

// ---- records ------------------------------------------------------------------------

int32_t kguibutton::Store(kstream& stream, uint8_t flags) const {
    if (!IsStored(flags)) return 0;
    const bool owntable = OwnsTable();
    stream.WriteLE(id);
    stream.WriteLE(state);
    stream.WriteLE(static_cast<uint8_t>((active ? OptionActive : 0) | (toggle ? OptionToggle : 0) |
                                        (owntable ? OptionOwnTable : 0)));
    stream.WriteLE(marginy);
    stream.WriteLE(marginx);
    int32_t bytes = 10;
    if (owntable) {
        stream.WriteLE<uint32_t>(facetable->skin ? facetable->skin->id : 0);
        bytes += 4;
        for (int k = 0; k < kSkinKinds; k++)
            for (int g = 0; g < 4; g++) bytes += std::max<int32_t>(facetable->cells[g][k].Store(stream, flags), 0);
    }
    // The label's own record, or a 0 id when it writes none.
    const int32_t label = images ? images->Store(stream, flags) : 0;
    if (label > 0) {
        bytes += label;
    } else {
        stream.WriteLE<uint32_t>(0);
        bytes += 4;
    }
    return bytes;
}

int32_t kguibutton::Read(kstream& stream, int32_t available, uint8_t flags) {
    // A label may be a button, whose label may be a button: bounded.
    const krecordnesting level;
    if (!level.Allowed()) return -1;
    DropTable();
    TakeTable(SkinQuadTable(), false);
    DeleteLabel();
    SetLabel(nullptr, 0, 0);

    uint8_t head[2];
    if (!valueio::ReadExact(stream, available, head, 2) ||
        !valueio::ReadExact(stream, Left(available, 2), &marginy, 2) ||
        !valueio::ReadExact(stream, Left(available, 4), &marginx, 2))
        return -1;
    int32_t used = 6;
    state = head[0];
    active = (head[1] & OptionActive) ? 1 : 0;
    toggle = (head[1] & OptionToggle) ? 1 : 0;

    if (head[1] & OptionOwnTable) {
        uint32_t skinid = 0;
        if (!valueio::ReadExact(stream, Left(available, used), &skinid, 4)) return -1;
        used += 4;
        auto* table = new kquadtable();
        for (int k = 0; k < kSkinKinds; k++)
            for (int g = 0; g < 4; g++) {
                const int32_t got = table->cells[g][k].Read(stream, Left(available, used), flags);
                if (got < 0 || !IsFinite(table->cells[g][k])) {
                    delete table;
                    return -1;
                }
                used += got;
            }
        if (skinid != 0) table->skin = dynamic_cast<kGUIquadimg*>(FindById(skinid));
        DropTable();
        TakeTable(table, true);
    }

    uint32_t labelid = 0;
    if (!valueio::ReadExact(stream, Left(available, used), &labelid, 4)) return -1;
    used += 4;
    if (labelid == 0) return used;
    if (!CanBeLabel(labelid)) return -1;
    kitem* label = CreateItemById(labelid);
    if (!label) return -1;
    // Parented for the read, so that it finds its font through the tree.
    label->parent = this;
    const int32_t got = label->Read(stream, Left(available, used), flags);
    label->parent = nullptr;
    if (got < 0) {
        delete label;
        return -1;
    }
    SetLabel(label, marginy, marginx);
    return used + got;
}
