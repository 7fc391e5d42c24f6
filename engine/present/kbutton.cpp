/*
 * Implements a push button whose Pressed and Hovered bits, together with active and focused,
 * select one of ten frame rectangles through StateIndex; that frame sets both the hit size and the
 * part of the picture that is drawn. The picture is an adopted child item. SetImages adopts it and
 * joins the button lists on the first picture, while DropImages, ReleaseChild and a MsgDestroy
 * from the picture leave those lists again. Press and Unlatch flip the Pressed bit, refresh the
 * hit size and call the owner's callbacks, driven by the input rules. Store writes the id, state,
 * option bits, margins, ten rectangles and the picture's id, and Read finds the picture again by
 * that id through the item tree.
 */
#include "kbutton.h"

#include <algorithm>
#include <cstring>

#include "finitevalues.h"
#include "ksprite.h"
#include "kstream.h"

kitem* kbutton::Create(uint32_t itemid) { return new kbutton(itemid); }

kbutton::kbutton(uint32_t itemid) : keventitem(itemid) {
    loadinformations = kloadinfo::NeverStored;
}

kbutton::~kbutton() {
    // Only a button that has frames and a parent posts Leave on the way out.
    if (!frames.empty() && parent) Post(kbuttonlists::Leave, this, nullptr);
    frames.clear();
    if (images) {
        // The member is cleared before the child is told it is detached, so the button no longer
        // points at it while it is detached and released.
        kitem* old = images;
        images = nullptr;
        old->Notify(MsgDetached, this, nullptr);
        old->parent = nullptr;
        old->Release();
    }
    // A focused button tells its parent in the keventitem destructor.
}

ksprite* kbutton::Picture() const { return dynamic_cast<ksprite*>(images); }

// ---- state ------------------------------------------------------------------

uint8_t kbutton::StateIndex() const {
    const bool pressed = state & kbuttonstate::Pressed;
    const bool hovered = state & kbuttonstate::Hovered;
    // Inactive buttons ignore hover and show 0, or 4 and 5 when focused. An active button that is
    // focused, hovered and pressed gives 6 + 3 = 9.
    if (!active) return focused ? static_cast<uint8_t>(4 + (pressed ? 1 : 0)) : 0;
    const uint8_t base = focused ? 6 : 0;
    if (hovered && pressed) return base + 3;
    if (hovered) return base + 1;
    if (pressed) return base + 2;
    return base;
}

void kbutton::UpdateHitSize() {
    const uint8_t k = StateIndex();
    // Before any images are set there are no frames, and the hit size stays as it is.
    if (k >= frames.size()) return;
    const rect2r& r = frames[k];
    // The frame plus a margin on each side: a 40 x 20 frame with marginx 3 and marginy 2 gives 46
    // x 24.
    hitsize = vect2r(r.width + 2.0f * marginx, r.height + 2.0f * marginy);
}

void kbutton::SetEnabled(uint8_t value) { active = value; }

void kbutton::SetPressed(uint8_t value) {
    if (value)
        state |= kbuttonstate::Pressed;
    else
        state &= static_cast<uint8_t>(~kbuttonstate::Pressed);
}

void kbutton::SetToggle(uint8_t value) {
    toggle = value;
    // Turning the toggle off releases a latched press without calling onrelease.
    if (!value) SetPressed(0);
}

void kbutton::LoseFocus(bool notify) {
    // The focus-lost message goes out only for an active button.
    if (notify && active) Post(MsgFocusLost, this, nullptr);
    focused = 0;
}

// ---- images -----------------------------------------------------------------

void kbutton::DropImages(bool destroy) {
    if (!images) return;
    kitem* old = images;
    // Cleared before posting and releasing, so the ReleaseChild override does not post the leave
    // word a second time.
    images = nullptr;
    Post(LeaveWord(), this, nullptr);
    ReleaseChild(old, destroy);
}

bool kbutton::AdoptImages(kitem* item) {
    kitem* old = images;
    // Adopting the current images again changes nothing.
    if (item == old) return true;
    if (!Adopt(item)) return false;
    images = item;
    // The old one is let go, so replacing images does not leak it.
    if (old) ReleaseChild(old, false);
    return true;
}

void kbutton::SetImages(ksprite* sprite, const rect2r* rects, int16_t my, int16_t mx,
                        const vect2r* e1, const vect2r* e2) {
    marginy = my;
    marginx = mx;
    // Ten frames are made on first use, so StateIndex always indexes in range afterwards.
    if (frames.empty()) frames.assign(kStateCount, rect2r());
    if (!sprite) {
        DropImages(false);
        return;
    }
    // Taken before adopting, so the join word is posted only when the button had no images before.
    kitem* old = images;
    if (!AdoptImages(sprite)) return;
    const vect2r size = sprite->GetSize();
    for (uint16_t k = 0; k < kStateCount; k++)
        frames[k] = rects ? rects[k]
                          : rect2r(0, 0, static_cast<uint16_t>(size.x), static_cast<uint16_t>(size.y));
    // Null edges clear any earlier ones, which gives a plain axis-aligned button.
    edge1 = e1 ? std::optional<vect2r>(*e1) : std::nullopt;
    edge2 = e2 ? std::optional<vect2r>(*e2) : std::nullopt;
    if (!old) Post(kbuttonlists::Join, this, nullptr);
    UpdateHitSize();
}

void kbutton::Draw(uint8_t pass) {
    ksprite* picture = Picture();
    if (!picture) return;
    // Opaque pictures draw in any pass; translucent ones draw only in odd passes.
    if (picture->IsTranslucent() && !(pass & 1)) return;
    const uint8_t k = StateIndex();
    if (k >= frames.size()) return;
    const vect3r a = GetPosition();
    // The picture sits inside the margins, offset from the item position.
    const vect3r corner{a.x + marginx, a.y + marginy, a.z};
    picture->DrawAt(&frames[k], corner, edge1 ? &*edge1 : nullptr, edge2 ? &*edge2 : nullptr, nullptr,
                    nullptr);
}

// ---- input --------------------------------------------------------------------

void kbutton::Press() {
    state |= kbuttonstate::Pressed;
    UpdateHitSize();
    CallBack(onpress);
}

void kbutton::Unlatch() {
    state &= static_cast<uint8_t>(~kbuttonstate::Pressed);
    UpdateHitSize();
    CallBack(onrelease);
}

void kbutton::MouseMoved(bool inside, bool before) {
    // Only a change between the current and the previous hit matters.
    if (!Reacts() || inside == before) return;
    if (inside)
        state |= kbuttonstate::Hovered;
    else
        state &= static_cast<uint8_t>(~kbuttonstate::Hovered);
    UpdateHitSize();
}

void kbutton::LeftButtonDown(bool onbutton) {
    if (!Reacts() || !onbutton) return;
    // A fresh press always fires onpress, and pressing a latched toggle releases it; a plain
    // button that is already down ignores the press.
    if (!(state & kbuttonstate::Pressed))
        Press();
    else if (toggle)
        Unlatch();
}

void kbutton::LeftButtonUp() {
    // Toggles stay latched on release. A plain button just clears Pressed, without onrelease and
    // without refreshing the hit size.
    if (!Reacts() || toggle) return;
    state &= static_cast<uint8_t>(~kbuttonstate::Pressed);
}

void kbutton::HomeKey() {
    if (!Reacts() || !focused) return;
    // Home on a plain button presses it. On an unlatched toggle it fires onpress and then
    // onrelease, and on a latched one it fires only onrelease.
    if (!(state & kbuttonstate::Pressed)) Press();
    if (toggle) Unlatch();
}

bool kbutton::PointInside(const vect3r& p) {
    if (!images) return false;
    const vect3r a = GetPosition();
    if (!edge1 && !edge2) {
        // The axis-aligned test uses the item position and the hit size, so the margins count in
        // the size rather than in the offset.
        return a.x <= p.x && p.x < a.x + hitsize.x && a.y <= p.y && p.y < a.y + hitsize.y;
    }
    // A missing edge is made from the other, a quarter turn away, and kept.
    if (!edge1) edge1 = vect2r(edge2->y, -edge2->x);
    if (!edge2) edge2 = vect2r(-edge1->y, edge1->x);
    // The button draws the parallelogram corner + s * edge1 + t * edge2 with
    // its corner at the margins: hit where 0 <= s, t <= 1 there.
    const float c = p.x - (a.x + marginx);
    const float d = p.y - (a.y + marginy);
    const vect2r& u = *edge1;
    const vect2r& v = *edge2;
    // Solves p - corner = s * edge1 + t * edge2 by Cramer's rule. With edge1 (10, 0), edge2 (0, 5)
    // and offsets c = 5, d = 5, det is 50, s is 0.5 and t is 1, which lies on the far edge and so
    // is a hit.
    const float det = u.x * v.y - u.y * v.x;
    if (det == 0.0f) return false;  // a flat button covers nothing
    const float s = (c * v.y - d * v.x) / det;
    const float t = (u.x * d - u.y * c) / det;
    return s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

// ---- messages -----------------------------------------------------------------

void kbutton::ReleaseChild(kitem* child, bool destroy) {
    // Images taken away (adopted elsewhere) are forgotten, never used again.
    if (child && child == images) {
        // The images are forgotten and the lists left before the base class releases the child.
        images = nullptr;
        Post(LeaveWord(), this, nullptr);
    }
    keventitem::ReleaseChild(child, destroy);
}

void kbutton::Post(uint32_t message, kitem* sender, void* payload) {
    // A picture being destroyed is dropped and deleted instead of being passed on.
    if (message == MsgDestroy && sender && sender == images) {
        DropImages(true);
        return;
    }
    kitem::Post(message, sender, payload);
}

void kbutton::Notify(uint32_t message, kitem* container, void* payload) {
    keventitem::Notify(message, container, payload);
    // The base class handles the message first, and the lists are joined or left only when there
    // are images.
    if (message == MsgAttached && images) {
        Post(kbuttonlists::Join, this, nullptr);
    } else if (message == MsgDetached && images) {
        Post(kbuttonlists::Leave, this, nullptr);
    } else if (message == MsgFindById && payload && images) {
        auto* query = static_cast<kfindquery*>(payload);
        // An id that does not match leaves the query's result untouched.
        if (images->id == query->id) query->result = images;
    }
}

// ---- records --------------------------------------------------------------------

namespace {
constexpr uint8_t OptionActive = 0x01;
constexpr uint8_t OptionToggle = 0x02;
}  // namespace

int32_t kbutton::Store(kstream& stream, uint8_t flags) const {
    // Nothing is written when the flags exclude this item.
    if (!IsStored(flags)) return 0;
    stream.WriteLE(id);
    stream.WriteLE(state);
    stream.WriteLE(static_cast<uint8_t>((active ? OptionActive : 0) | (toggle ? OptionToggle : 0)));
    stream.WriteLE(marginy);
    stream.WriteLE(marginx);
    int32_t rectbytes = 0;
    for (uint16_t k = 0; k < kStateCount; k++) {
        // Frames not yet made are written as default rectangles, so the record always holds ten.
        const rect2r r = k < frames.size() ? frames[k] : rect2r();
        rectbytes += std::max<int32_t>(r.Store(stream, flags), 0);
    }
    stream.WriteLE<uint32_t>(images ? images->id : 0);
    // 14 bytes besides the rectangles: id 4, state 1, options 1, two margins of 2 and the picture
    // id 4. A failed rectangle write counts as 0.
    return 14 + rectbytes;
}

kitem* kbutton::FindById(uint32_t wanted) {
    // Id 0 means no picture, so the tree is not asked.
    if (wanted == 0) return nullptr;
    kfindquery query;
    query.id = wanted;
    Post(MsgFindById, this, &query);
    return query.result;
}

int32_t kbutton::Read(kstream& stream, int32_t available, uint8_t flags) {
    // Drops any current picture first, keeping the margins.
    SetImages(nullptr, nullptr, marginy, marginx, nullptr, nullptr);
    uint8_t head[6];
    // Six head bytes hold state, options, marginy and marginx; a negative available means no
    // bound.
    if ((available >= 0 && available < 6) || stream.Read(head, 1, 6) != 6) return -1;
    int32_t used = 6;
    std::vector<rect2r> rects(kStateCount);
    for (rect2r& r : rects) {
        // Each rectangle is given what is left of the record, and a failed or non-finite one fails
        // the read.
        const int32_t got = r.Read(stream, available < 0 ? -1 : available - used, flags);
        if (got < 0 || !IsFinite(r)) return -1;
        used += got;
    }
    uint32_t imagesid = 0;
    if ((available >= 0 && available - used < 4) || !stream.ReadLE(imagesid)) return -1;
    // State, options and margins change only once the whole record has been read; the picture was
    // already dropped above.
    state = head[0];
    active = (head[1] & OptionActive) ? 1 : 0;
    toggle = (head[1] & OptionToggle) ? 1 : 0;
    // The margins are copied as raw bytes in host order.
    std::memcpy(&marginy, head + 2, 2);
    std::memcpy(&marginx, head + 4, 2);
    // The frames are kept even when no picture is found.
    frames = rects;
    // An id that names no sprite leaves the button without images, and so it does not react to
    // input.
    if (auto* sprite = dynamic_cast<ksprite*>(FindById(imagesid)))
        SetImages(sprite, rects.data(), marginy, marginx, nullptr, nullptr);
    return used + 4;
}
