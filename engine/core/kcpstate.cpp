/*
 * Keeps the program's one input state. PollEvents hands each SDL event to HandleEvent, which
 * records key ticks and modifiers, or mouse buttons, position, world point and pick ray.
 * DispatchEvent then moves the focus on a click or Tab and calls OnInput on each listener
 * subscribed to the event's category. The focus is a stack whose top item holds it: SetFocus asks
 * the current holder through FocusHandover whether to stack, replace or refuse. Post turns
 * subscription bits into listener masks and focusables, and ForgetItem removes a dying item from
 * every list and pick record.
 */
#include "kcpstate.h"

#include <algorithm>

#include "kcamera.h"

kcpstate inputstate;

namespace {

// Removes every node holding the item, wherever it is in the stack.
void RemoveFromStack(kitemstack& stack, const kitem* item) {
    // Walking the links themselves removes the top node without a special case; the link does not
    // advance after a removal, so neighbouring matches are removed too.
    kitemstacknode** link = &stack.top;
    while (*link != nullptr) {
        if ((*link)->item == item) {
            kitemstacknode* dead = *link;
            *link = dead->below;
            delete dead;
        } else {
            link = &(*link)->below;
        }
    }
}

// One word may carry several of these bits: 0x40 | 0x4000 subscribes to keyboard and mouse and
// registers a focusable in one Post.
constexpr uint32_t kSubscribeInput = 0x40;
constexpr uint32_t kUnsubscribeInput = 0x80;
constexpr uint32_t kSubscribeOther = 0x100;
constexpr uint32_t kUnsubscribeOther = 0x200;
constexpr uint32_t kAddFocusable = 0x4000;
constexpr uint32_t kRemoveFocusable = 0x8000;

}  // namespace

void kpick::Reset(const vect3r& point) {
    item = nullptr;
    depth = kNoDepth;
    // The matrix is rebuilt only when its shape is not 3 x 2; every cell is then overwritten.
    if (ray.rows != 3 || ray.cols != 2) ray = kposition2();
    ray.At(0, 0) = 0.0f;
    ray.At(1, 0) = 0.0f;
    ray.At(2, 0) = 1.0f;
    ray.At(0, 1) = point.x;
    ray.At(1, 1) = point.y;
    ray.At(2, 1) = point.z;
}

kcpstate::kcpstate() : kitem(0) {
    pick.Reset(point);
    prevpick.Reset(point);
    InitKeyTable();
    Watch();
}

kcpstate::~kcpstate() {
    ClearFocus();
    Unwatch();
}

void kcpstate::InitKeyTable() {
    keyboard = SDL_GetKeyboardState(nullptr);
    mousebuttons = 0;
    mousex = 0;
    mousey = 0;
    for (keytick& t : keyticks) t = keytick{};
}

// Relies on SDL's event numbering: the keyboard range covers key down, key up, text editing and
// text input; the mouse range runs from motion to wheel.
uint32_t kcpstate::Category(uint32_t eventtype) {
    if (eventtype >= SDL_KEYDOWN && eventtype <= SDL_TEXTINPUT) return kKeyboard;
    if (eventtype >= SDL_MOUSEMOTION && eventtype <= SDL_MOUSEWHEEL) return kMouse;
    return kOther;
}

void kcpstate::PollEvents() {
    SDL_Event polled;
    while (SDL_PollEvent(&polled)) HandleEvent(polled);
}

void kcpstate::HandleEvent(const SDL_Event& sdlevent) {
    event = sdlevent;
    const uint32_t category = Category(event.type);
    if (category == kKeyboard) {
        modstate = SDL_GetModState();
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            const int scancode = event.key.keysym.scancode;
            // Scancodes from 256 upwards get no ticks but are still dispatched.
            if (scancode >= 0 && scancode < kTickKeys) {
                if (event.type == SDL_KEYDOWN)
                    keyticks[scancode].press = SDL_GetTicks();
                else
                    keyticks[scancode].release = SDL_GetTicks();
            }
        }
    } else if (category == kMouse) {
        // Buttons and position come from SDL's current mouse state, not from the event's own
        // fields.
        mousebuttons = static_cast<uint8_t>(SDL_GetMouseState(&mousex, &mousey));
        if (event.type == SDL_MOUSEMOTION) {
            prevpoint = point;
            // Without a camera the point stays where it was.
            const kcamera* camera = kcamera::Current();
            if (camera && camera->window) point = kcamera::Unproject(mousex, mousey);
            prevpick = pick;
        }
        // Every mouse event clears the pick item and depth, but prevpick is saved only on motion.
        pick.Reset(point);
    }
    DispatchEvent(category);
}

void kcpstate::DispatchEvent(uint32_t category) {
    // Any button number with bit 0 set (1 and 3 in SDL's numbering) selects the focus by pick.
    if (event.type == SDL_MOUSEBUTTONDOWN && (event.button.button & 1)) {
        SelectFocus(focusby::pick);
    } else if (event.type == SDL_KEYUP && event.key.keysym.scancode == kScanTab) {
        // A Tab that moves the focus is used up by the move: handed on, it
        // would reach the item that has just gained the focus, and a text
        // box would type a tab in front of the next line.
        const kitem* before = focus.Top();
        SelectFocus(focusby::tab);
        if (focus.Top() != before) return;
    }

    // The list may change under the handlers: walk a copy and call an item
    // only while it is still subscribed to the category.
    const std::vector<klistener> snapshot = listeners;
    // Entries are unique, because AddListenerBits merges repeated subscriptions, so an item is
    // called at most once.
    for (const klistener& l : snapshot) {
        if (!(l.mask & category)) continue;
        if (!(ListenerMask(l.item) & category)) continue;
        l.item->OnInput(event, *this);
    }
}

void kcpstate::SelectFocus(focusby by) {
    if (by == focusby::tab) {
        // With tabneedsshift set, a Tab without either Shift does nothing, not even the pick
        // fallback; SetFocus clears the flag on any change.
        if (tabneedsshift && keyboard && !keyboard[kScanLeftShift] && !keyboard[kScanRightShift])
            return;
        const int32_t n = static_cast<int32_t>(focusables.size());
        if (n == 0) return;
        kitem* holder = focus.Top();
        if (holder == nullptr) {
            // With no holder the cursor just advances: three focusables and cursor -1 give index
            // 0.
            focuscursor = (focuscursor + 1) % n;
            SetFocus(focusables[focuscursor]);
            return;
        }
        // Walk once round from the cursor for the holder.
        for (int32_t step = 1; step <= n; step++) {
            // Example: four focusables, cursor 1, holder at index 3: step 1 reaches index 2, step
            // 2 finds the holder, the cursor becomes 0 and focusables[0] gains the focus.
            const int32_t i = (focuscursor + step) % n;
            if (focusables[i] != holder) continue;
            focuscursor = (i + 1) % n;
            SetFocus(focusables[focuscursor]);
            return;
        }
        // The holder is no focusable: fall back to the pick.
    }
    SelectByPick();
}

void kcpstate::SelectByPick() {
    // Each still-registered focusable's HitTest may keep the nearest hit; the copy guards against
    // the list changing during hit tests.
    pick.item = nullptr;
    pick.depth = kpick::kNoDepth;
    const std::vector<kitem*> snapshot = focusables;
    for (kitem* item : snapshot)
        if (IsFocusable(item)) item->HitTest(pick, false);
    if (pick.item != nullptr) SetFocus(pick.item);
}

uint8_t kcpstate::SetFocus(kitem* item) {
    if (item == nullptr) return kFocusUnchanged;
    kitem* holder = focus.Top();
    if (holder == item) return kFocusUnchanged;
    tabneedsshift = 0;
    if (holder == nullptr) {
        focus.Push(item);
        item->GainFocus();
        return kFocusReplaced;
    }
    // Answer bits: 0 refuses, 4 stacks the item above the holder, 2 replaces the holder. Any other
    // nonzero answer reports a replacement without changing anything.
    const uint8_t answer = holder->FocusHandover(item, 0);
    if (answer == 0) return kFocusUnchanged;
    if (answer & 4) {
        holder->LoseFocus(false);
        item->GainFocus();
        focus.Push(item);
        return kFocusStacked;
    }
    if (answer & 2) {
        holder->LoseFocus(false);
        item->GainFocus();
        focus.SetTop(item);
        return kFocusReplaced;
    }
    return kFocusReplaced;
}

void kcpstate::ClearFocus() {
    while (kitem* holder = focus.Top()) {
        focus.SetTop(nullptr);  // pop first: LoseFocus may post or destroy
        holder->LoseFocus(false);
    }
    focus.Clear();
}

uint32_t kcpstate::ListenerMask(const kitem* item) const {
    for (const klistener& l : listeners)
        if (l.item == item) return l.mask;
    return 0;
}

bool kcpstate::IsFocusable(const kitem* item) const {
    return std::find(focusables.begin(), focusables.end(), item) != focusables.end();
}

void kcpstate::AddListenerBits(kitem* item, uint32_t bits) {
    for (klistener& l : listeners) {
        if (l.item == item) {
            l.mask |= bits;
            return;
        }
    }
    listeners.push_back({item, bits});
}

void kcpstate::ClearListenerBits(kitem* item, uint32_t bits) {
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (it->item != item) continue;
        it->mask &= ~bits;
        // An entry whose mask reaches zero is erased, so ListenerMask then answers 0 and dispatch
        // skips the item.
        if (it->mask == 0) listeners.erase(it);
        return;
    }
}

void kcpstate::Post(uint32_t message, kitem* sender, void* payload) {
    (void)payload;
    // Null senders are ignored, and MsgRequestFocus is served before the subscription-word check.
    if (sender == nullptr) return;
    if (message == MsgRequestFocus) {
        SetFocus(sender);
        return;
    }
    if (!IsSubscriptionWord(message)) return;
    if (message & kSubscribeInput) AddListenerBits(sender, kKeyboard | kMouse);
    if (message & kUnsubscribeInput) ClearListenerBits(sender, kKeyboard | kMouse);
    if (message & kSubscribeOther) AddListenerBits(sender, kOther);
    if (message & kUnsubscribeOther) ClearListenerBits(sender, kOther);
    // Registering a focusable twice keeps one entry.
    if ((message & kAddFocusable) && !IsFocusable(sender)) focusables.push_back(sender);
    if (message & kRemoveFocusable) {
        // The item also leaves the focus stack wherever it sits, without a LoseFocus call.
        RemoveFocusable(sender);
        RemoveFromStack(focus, sender);
    }
}

void kcpstate::RemoveFocusable(const kitem* item) {
    auto it = std::find(focusables.begin(), focusables.end(), item);
    if (it == focusables.end()) return;
    const int32_t index = static_cast<int32_t>(it - focusables.begin());
    focusables.erase(it);
    // The cursor keeps standing on the same neighbour.
    if (index <= focuscursor) focuscursor--;
}

void kcpstate::ForgetItem(const kitem* item) {
    if (item == nullptr) return;
    RemoveFromStack(focus, item);
    RemoveFocusable(item);
    // Erase-remove drops every listener entry of the item, whatever its mask.
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [item](const klistener& l) { return l.item == item; }),
                    listeners.end());
    // Only the item pointers are cleared; depth and ray stay.
    if (pick.item == item) pick.item = nullptr;
    if (prevpick.item == item) prevpick.item = nullptr;
}
