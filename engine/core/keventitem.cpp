/*
 * Setters record which of the two positions changed last, and SyncItemPositions derives the other
 * one from the parent's absolute position. Each move posts MsgMoved up the tree. Attaching makes
 * the absolute position the one that wins. Detaching syncs first, while the parent link still
 * stands, so the relative position is measured against the old parent.
 */
#include "keventitem.h"

keventitem::~keventitem() {
    if (focused && parent) parent->Post(MsgFocusLost, this, nullptr);
}

bool SyncItemPositions(const kitem* parent, uint8_t& syncflags, vect3r& relposition,
                       vect3r& absposition) {
    const vect3r base = parent ? parent->GetPosition() : vect3r{};
    if (syncflags == keventitem::kAbsoluteSetLast) {
        // For example, a parent at (10,0,0) and an absolute position of (15,2,0) give a relative
        // position of (5,2,0).
        relposition = {absposition.x - base.x, absposition.y - base.y, absposition.z - base.z};
    } else if (syncflags == keventitem::kRelativeSetLast) {
        absposition = {relposition.x + base.x, relposition.y + base.y, relposition.z + base.z};
    } else {
        return false;
    }
    syncflags = 0;
    return true;
}

void keventitem::SyncPosition() { SyncItemPositions(parent, syncflags, relposition, absposition); }

// The relative position is left stale until the next SyncPosition, which happens at attach time or
// when a caller asks for it.
void keventitem::SetPosition(const vect3r& position) {
    absposition = position;
    syncflags = kAbsoluteSetLast;
    Post(MsgMoved, this, nullptr);
}

void keventitem::SetRelativePosition(const vect3r& position) {
    relposition = position;
    syncflags = kRelativeSetLast;
    // The sync runs at once, so GetPosition already reflects the new relative position when
    // MsgMoved goes out.
    SyncPosition();
    Post(MsgMoved, this, nullptr);
}

vect3r keventitem::GetPosition() const { return absposition; }

vect3r keventitem::GetRelativePosition() const { return relposition; }

void keventitem::GainFocus() { focused = 1; }

void keventitem::LoseFocus(bool notify) {
    if (notify) Post(MsgFocusLost, this, nullptr);
    focused = 0;
}

void keventitem::Notify(uint32_t message, kitem*, void*) {
    if (message == MsgAttached)
        syncflags = kAbsoluteSetLast;
    else if (message == MsgDetached)
        SyncPosition();  // the old parent is still known here
}

void keventitem::PostEvent6() { Post(MsgEvent6, this, nullptr); }

void keventitem::PostEvent7() { Post(MsgEvent7, this, nullptr); }

void keventitem::Enable() { enabled = 1; }

void keventitem::Disable() { enabled = 0; }

bool keventitem::IsEnabled() const { return enabled != 0; }
