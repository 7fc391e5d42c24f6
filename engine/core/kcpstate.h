#pragma once
// kcpstate: the engine's input state, one instance for the whole program
// (`inputstate`), outside the item tree. Each poll drains SDL's event queue,
// keeps the keyboard and mouse state that widgets read, moves the input
// focus on clicks and Tab, and hands each event to the items subscribed to
// its category. Items reach it with subscription words and MsgRequestFocus,
// which kcore passes on to Post. Main thread only.
//
// Items that die are taken off the focus stack, the focusables and the
// listeners at once (through the item-destroyed hook), so nothing here ever
// points to a deleted item.

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "kitem.h"
#include "kitemstack.h"
#include "kitemwatch.h"
#include "kposition2.h"
#include "vect3r.h"

// The pick record of every HitTest: the nearest item hit so far, its depth
// (1e30 for none) and the ray: a 3 x 2 matrix whose first column is the
// direction (0, 0, 1) and whose second is the world point under the mouse.
struct kpick {
    static constexpr float kNoDepth = 1e30f;
    kitem* item = nullptr;
    float depth = kNoDepth;
    kposition2 ray;
    // Item null, depth 1e30, direction (0, 0, 1) and the given point.
    void Reset(const vect3r& point);
};

// An item subscribed to input and the event categories it takes.
struct klistener {
    kitem* item = nullptr;
    uint32_t mask = 0;
};

class kcpstate : public kitem, public kitemwatcher {
public:
    // Event categories (listener mask bits).
    static constexpr uint32_t kKeyboard = 1;
    static constexpr uint32_t kMouse = 2;
    static constexpr uint32_t kOther = 4;
    // Answers of SetFocus.
    static constexpr uint8_t kFocusUnchanged = 0;
    static constexpr uint8_t kFocusReplaced = 1;
    static constexpr uint8_t kFocusStacked = 3;
    static constexpr int kTickKeys = 256;
    // Scancodes the state itself looks at.
    static constexpr int kScanTab = 43;
    static constexpr int kScanLeftShift = 225;
    static constexpr int kScanRightShift = 229;

    struct keytick {
        uint32_t press = 0;
        uint32_t release = 0;
    };

    const uint8_t* keyboard = nullptr;   // SDL's array, one byte per scancode
    keytick keyticks[kTickKeys] = {};    // SDL_GetTicks of the last down and up
    uint8_t mousebuttons = 0;            // SDL button mask at the last mouse event
    uint32_t modstate = 0;               // SDL modifiers at the last keyboard event
    SDL_Event event{};                   // the event being dispatched
    vect3r prevpoint;                    // point before the last motion
    vect3r point;                        // world point under the mouse
    int32_t mousex = 0, mousey = 0;      // window pixels
    kpick pick;                          // pick record of the current mouse ray
    kpick prevpick;                      // pick record before the last motion
    std::vector<klistener> listeners;    // in subscription order
    kitemstack focus;                    // top item holds the focus
    uint8_t tabneedsshift = 0;           // Tab moves the focus only with Shift
    std::vector<kitem*> focusables;      // in registration order
    // Index of the focusable the last Tab walk stopped on (-1: before the
    // first), standing for the list cursor the walk starts from.
    int32_t focuscursor = -1;

    kcpstate();
    // Every holder on the focus stack gets LoseFocus(false).
    ~kcpstate() override;

    // Reads SDL's keyboard array and clears mouse and tick state.
    void InitKeyTable();
    // Drains SDL's event queue: updates the state and dispatches each event.
    void PollEvents();
    // Updates the state from one event (as PollEvents does) and dispatches it.
    void HandleEvent(const SDL_Event& sdlevent);
    // Focus changes on clicks and Tab, then OnInput on every listener whose
    // mask has the category. Survives listeners that subscribe, unsubscribe
    // or are destroyed while it runs: an item is called only while it is
    // still a listener of the category, and at most once per event.
    void DispatchEvent(uint32_t category);
    uint8_t SetFocus(kitem* item);
    void ClearFocus();
    kitem* FocusHolder() const { return focus.Top(); }
    // Subscription words (0x40, 0x80, 0x100, 0x200, 0x4000, 0x8000, taken
    // bit by bit) and MsgRequestFocus.
    void Post(uint32_t message, kitem* sender, void* payload) override;

    // The listener mask of the item (0 when it is none).
    uint32_t ListenerMask(const kitem* item) const;
    bool IsFocusable(const kitem* item) const;
    // The category of an SDL event type.
    static uint32_t Category(uint32_t eventtype);

    // Forgets the item everywhere (focus stack, focusables, listeners, picks).
    void ForgetItem(const kitem* item) override;

private:
    enum class focusby { tab, pick };
    void SelectFocus(focusby by);
    void SelectByPick();
    void AddListenerBits(kitem* item, uint32_t bits);
    void ClearListenerBits(kitem* item, uint32_t bits);
    void RemoveFocusable(const kitem* item);
};

// The program's input state.
extern kcpstate inputstate;
