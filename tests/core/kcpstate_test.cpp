/*
 * Tests kcpstate, the input state that polls SDL events, sends them to subscribed listeners and
 * manages keyboard focus. The fixture starts only SDL's event queue and pushes synthetic events,
 * which PollEvents then handles. The widget helper records the focus changes and events it
 * receives, and controls hit tests and focus hand-over answers through its public fields. The
 * tests cover subscription words and masks, key ticks, category routing, changes to the listener
 * list during a dispatch, focus by click, Tab and hand-over, cleanup when an item is destroyed,
 * and mouse unprojection through the current camera.
 */
#include "kcpstate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kcamera.h"
#include "kwindow.h"
#include "keventitem.h"

namespace {

// SDL's event queue without any video: enough to push and poll events.
class KCpState : public ::testing::Test {
protected:
    // Flushing leaves only the events each test pushes in the queue.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // Clears the current camera before the test's own camera is destroyed at the end of the
        // test body.
        kcamera::ClearCurrent();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // SDL_PushEvent returns 1 when the event was queued. Any other result would make the later
    // poll checks meaningless.
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static void PushKey(uint32_t type, int scancode) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        Push(e);
    }
    static void PushButton(uint8_t button) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = button;
        Push(e);
    }
    static void PushType(uint32_t type) {
        SDL_Event e{};
        e.type = type;
        Push(e);
    }
    kcpstate state;
};

// A widget stand-in: records focus changes and events, is hit at a depth
// when `hit` is set, and answers focus hand-overs with `handover`.
class widget : public keventitem {
public:
    explicit widget(std::string name, std::vector<std::string>* log = nullptr)
        : name(std::move(name)), log(log) {}
    void GainFocus() override {
        keventitem::GainFocus();
        Note("gain");
    }
    void LoseFocus(bool notify) override {
        keventitem::LoseFocus(notify);
        Note("lose");
    }
    // A hit counts only when it is nearer than the pick's current depth, so across several widgets
    // the smallest depth ends up in the pick.
    bool HitTest(kpick& pick, bool) override {
        if (!hit || depth >= pick.depth) return false;
        pick.item = this;
        pick.depth = depth;
        return true;
    }
    // The default answer 2 lets the focus be taken. The hand-over test covers 0, 1 and 4.
    uint8_t FocusHandover(kitem*, uint32_t) override { return handover; }
    // oninput lets a test run code in the middle of a dispatch, to change subscriptions or delete
    // items.
    void OnInput(const SDL_Event& e, kcpstate& input) override {
        events.push_back(e.type);
        if (oninput) oninput(input);
    }
    void Note(const char* what) {
        if (log) log->push_back(name + " " + what);
    }

    std::string name;
    std::vector<std::string>* log;
    bool hit = false;
    float depth = 1.0f;
    uint8_t handover = 2;
    std::vector<uint32_t> events;
    std::function<void(kcpstate&)> oninput;
};

TEST_F(KCpState, SubscriptionWordsSetAndClearListenerMasks) {
    widget a("a");
    struct step {
        uint32_t word;
        uint32_t mask;  // a's listener mask afterwards (0: not a listener)
    };
    // 0x40 sets mask 3 and 0x100 adds 4, while 0x80 and 0x200 clear the parts those set. For
    // example, after 0x100 the mask is 7, and 0x80 then leaves 4. A repeated word changes nothing,
    // and a mask of 0 removes the listener entry.
    const step steps[] = {
        {0x40, 3}, {0x40, 3}, {0x100, 7}, {0x80, 4}, {0x40 | 0x200, 3}, {0x80, 0}, {0x140, 7},
        {0x280, 0},
    };
    for (const step& s : steps) {
        state.Post(s.word, &a, nullptr);
        EXPECT_EQ(state.ListenerMask(&a), s.mask) << std::hex << "after 0x" << s.word;
        EXPECT_LE(state.listeners.size(), 1u);
    }
    EXPECT_TRUE(state.listeners.empty());
}

TEST_F(KCpState, FocusableWordsKeepOneEntryAndRemovalLeavesTheStackWithoutLoseFocus) {
    std::vector<std::string> log;
    widget a("a", &log), b("b", &log);
    // Posting the same item twice keeps a single entry, and the entries stay in the order of first
    // posting.
    state.Post(0x4000, &a, nullptr);
    state.Post(0x4000, &a, nullptr);
    state.Post(0x4000, &b, nullptr);
    ASSERT_EQ(state.focusables, (std::vector<kitem*>{&a, &b}));
    state.Post(MsgRequestFocus, &a, nullptr);
    EXPECT_EQ(state.FocusHolder(), &a);
    // Leaving the focusables also drops the focus, yet the log shows no "a lose" entry.
    state.Post(0x8000, &a, nullptr);
    EXPECT_EQ(state.focusables, (std::vector<kitem*>{&b}));
    EXPECT_EQ(state.FocusHolder(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a gain"}));
}

TEST_F(KCpState, KeyTicksRecordPressAndReleaseOfTheirScancode) {
    // Key ticks are SDL tick counts, so a short delay makes a recorded press distinguishable from
    // the unset value 0.
    SDL_Delay(3);  // ticks count from start-up: make them non-zero
    PushKey(SDL_KEYDOWN, 4);
    PushKey(SDL_KEYDOWN, 300);  // beyond the tick table: ignored
    state.PollEvents();
    EXPECT_GT(state.keyticks[4].press, 0u);
    EXPECT_EQ(state.keyticks[4].release, 0u);
    const uint32_t pressed = state.keyticks[4].press;
    SDL_Delay(2);
    PushKey(SDL_KEYUP, 4);
    state.PollEvents();
    EXPECT_EQ(state.keyticks[4].press, pressed);
    EXPECT_GE(state.keyticks[4].release, pressed);
    // Checks that only scancode 4 was recorded, so the out-of-range 300 wrote to no entry.
    for (int sc = 0; sc < kcpstate::kTickKeys; sc++)
        if (sc != 4) {
            EXPECT_EQ(state.keyticks[sc].press, 0u) << sc;
        }
}

TEST_F(KCpState, EventsReachOnlyListenersOfTheirCategory) {
    widget input("input"), other("other"), both("both");
    state.Post(0x40, &input, nullptr);
    state.Post(0x100, &other, nullptr);
    state.Post(0x140, &both, nullptr);
    // Keyboard, text and mouse events go to 0x40 listeners, quit and keymap changes go to 0x100
    // listeners, and a 0x140 listener receives all six.
    for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_TEXTINPUT), uint32_t(SDL_MOUSEMOTION),
                          uint32_t(SDL_MOUSEWHEEL), uint32_t(SDL_QUIT), uint32_t(SDL_KEYMAPCHANGED)})
        PushType(type);
    state.PollEvents();
    const std::vector<uint32_t> inputs{SDL_KEYDOWN, SDL_TEXTINPUT, SDL_MOUSEMOTION, SDL_MOUSEWHEEL};
    const std::vector<uint32_t> others{SDL_QUIT, SDL_KEYMAPCHANGED};
    EXPECT_EQ(input.events, inputs);
    EXPECT_EQ(other.events, others);
    EXPECT_EQ(both.events.size(), 6u);
}

TEST_F(KCpState, DispatchSurvivesListenersChangingTheList) {
    widget first("first"), second("second"), late("late");
    auto* doomed = new widget("doomed");
    for (kitem* w : std::vector<kitem*>{&first, &second, doomed}) state.Post(0x40, w, nullptr);
    // The handler runs during the first listener's turn. second is unsubscribed and late
    // subscribed before their turns would come, and doomed's destructor removes it from the list
    // while the dispatch is still iterating.
    first.oninput = [&](kcpstate& input) {
        input.Post(0x80, &second, nullptr);  // unsubscribed before its turn
        input.Post(0x40, &late, nullptr);    // subscribed during the event
        delete doomed;                       // destroyed during the event
        doomed = nullptr;
    };
    PushType(SDL_KEYDOWN);
    state.PollEvents();
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_TRUE(second.events.empty());
    EXPECT_TRUE(late.events.empty());
    // Only first and late remain subscribed, in that order, with late after first.
    ASSERT_EQ(state.listeners.size(), 2u);
    EXPECT_EQ(state.listeners[0].item, &first);
    EXPECT_EQ(state.listeners[1].item, &late);
}

TEST_F(KCpState, ClicksGiveTheFocusToTheNearestHitFocusable) {
    widget near("near"), far("far"), blank("blank");
    near.hit = far.hit = true;
    near.depth = 1.0f;
    far.depth = 5.0f;
    // far is registered before near, so near wins through its smaller depth and not through the
    // order of the list.
    for (widget* w : {&far, &near, &blank}) state.Post(0x4000, w, nullptr);
    struct click {
        uint8_t button;
        bool nearhit;
        kitem* holder;  // afterwards
    };
    // Left and right clicks give the focus to the nearest hit focusable and the middle button
    // never does. A click on the holder again, or on empty space, keeps the focus where it is.
    const click clicks[] = {
        {SDL_BUTTON_MIDDLE, true, nullptr},  // button 2: no focus change
        {SDL_BUTTON_RIGHT, true, &near},     // button 3 selects like the left one
        {SDL_BUTTON_LEFT, false, &far},      // near no longer hit
        {SDL_BUTTON_LEFT, false, &far},      // same holder: unchanged
    };
    for (const click& c : clicks) {
        near.hit = c.nearhit;
        PushButton(c.button);
        state.PollEvents();
        EXPECT_EQ(state.FocusHolder(), c.holder) << int(c.button);
    }
    far.hit = false;
    PushButton(SDL_BUTTON_LEFT);  // empty space: the focus stays
    state.PollEvents();
    EXPECT_EQ(state.FocusHolder(), &far);
}

TEST_F(KCpState, TabCyclesFocusablesAndHonoursTheShiftRequirement) {
    PushKey(SDL_KEYUP, kcpstate::kScanTab);  // no focusables: nothing happens
    state.PollEvents();
    EXPECT_EQ(state.FocusHolder(), nullptr);

    widget a("a"), b("b");
    state.Post(0x4000, &a, nullptr);
    state.Post(0x4000, &b, nullptr);
    // Each Tab key-up moves to the next focusable in the order they were posted, and wraps from
    // the last back to the first.
    for (kitem* expected : {static_cast<kitem*>(&a), static_cast<kitem*>(&b),
                            static_cast<kitem*>(&a)}) {
        PushKey(SDL_KEYUP, kcpstate::kScanTab);
        state.PollEvents();
        EXPECT_EQ(state.FocusHolder(), expected);
    }

    // Points the state at a local key table so the test decides whether shift counts as held.
    uint8_t keys[512] = {};
    state.keyboard = keys;
    state.tabneedsshift = 1;
    PushKey(SDL_KEYUP, kcpstate::kScanTab);
    state.PollEvents();
    EXPECT_EQ(state.FocusHolder(), &a);
    // With tabneedsshift set, Tab moves the focus only while right shift is held in the table, and
    // a move resets the flag to 0.
    keys[kcpstate::kScanRightShift] = 1;
    PushKey(SDL_KEYUP, kcpstate::kScanTab);
    state.PollEvents();
    EXPECT_EQ(state.FocusHolder(), &b);
    EXPECT_EQ(state.tabneedsshift, 0);
}

// The Tab that moves the focus is not handed on: the item that gains the
// focus would otherwise take it as typed (a text box inserts a tab). A Tab
// that leaves the focus where it is still reaches the listeners.
TEST_F(KCpState, TabThatMovesTheFocusIsNotHandedOn) {
    widget box("box");
    state.Post(0x4000 | 0x40, &box, nullptr);  // focusable keyboard listener
    PushKey(SDL_KEYUP, kcpstate::kScanTab);
    state.PollEvents();
    ASSERT_EQ(state.FocusHolder(), &box);
    EXPECT_TRUE(box.events.empty());

    uint8_t keys[512] = {};
    state.keyboard = keys;
    state.tabneedsshift = 1;  // as a focused text box sets it
    PushKey(SDL_KEYUP, kcpstate::kScanTab);
    state.PollEvents();
    EXPECT_EQ(state.FocusHolder(), &box);
    EXPECT_EQ(box.events, (std::vector<uint32_t>{SDL_KEYUP}));
}

TEST_F(KCpState, HandoverAnswersDecideHowTheFocusMoves) {
    std::vector<std::string> log;
    widget holder("holder", &log), asker("asker", &log);
    // The first SetFocus with no holder reports kFocusReplaced. Asking again for the same holder
    // reports kFocusUnchanged.
    EXPECT_EQ(state.SetFocus(&holder), kcpstate::kFocusReplaced);
    EXPECT_EQ(state.SetFocus(&holder), kcpstate::kFocusUnchanged);

    holder.handover = 0;
    EXPECT_EQ(state.SetFocus(&asker), kcpstate::kFocusUnchanged);
    // An answer of 0 refuses the request. An answer of 1 returns kFocusReplaced, yet the holder
    // does not change.
    holder.handover = 1;  // neither bit: answered 1, nothing changes
    EXPECT_EQ(state.SetFocus(&asker), kcpstate::kFocusReplaced);
    EXPECT_EQ(state.FocusHolder(), &holder);

    // An answer of 4 stacks the asker on top, with the old holder below it. The log shows the
    // holder losing the focus before the asker gains it.
    holder.handover = 4;
    EXPECT_EQ(state.SetFocus(&asker), kcpstate::kFocusStacked);
    EXPECT_EQ(state.FocusHolder(), &asker);
    ASSERT_NE(state.focus.top->below, nullptr);
    EXPECT_EQ(state.focus.top->below->item, &holder);
    EXPECT_EQ(log, (std::vector<std::string>{"holder gain", "holder lose", "asker gain"}));

    // Clearing empties the whole stack, and the last focus change logged is the holder's loss.
    state.ClearFocus();
    EXPECT_EQ(state.FocusHolder(), nullptr);
    EXPECT_EQ(log.back(), "holder lose");
}

TEST_F(KCpState, ADestroyedItemLeavesFocusStackFocusablesAndListeners) {
    widget below("below");
    auto* top = new widget("top");
    top->handover = 4;
    state.SetFocus(&below);
    below.handover = 4;
    state.SetFocus(top);
    state.Post(0x4140, top, nullptr);
    state.pick.item = top;
    ASSERT_EQ(state.FocusHolder(), top);
    // Deleting the item pops it off the focus stack and returns the focus to the item below. It
    // also removes the item from the focusables and listeners and clears the pick that pointed to
    // it.
    delete top;
    EXPECT_EQ(state.FocusHolder(), &below);
    EXPECT_EQ(state.focus.top->below, nullptr);
    EXPECT_TRUE(state.focusables.empty());
    EXPECT_TRUE(state.listeners.empty());
    EXPECT_EQ(state.pick.item, nullptr);
}

TEST_F(KCpState, MouseMotionUnprojectsThroughTheCurrentCameraOnly) {
    state.point = {7, 8, 9};
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    Push(motion);
    // Without a current camera, mouse motion leaves the world point unchanged.
    state.PollEvents();  // no camera: the point stays
    EXPECT_EQ(state.point.x, 7);
    EXPECT_EQ(state.point.z, 9);

    // A camera without a window cannot unproject either.
    kcamera camera;
    camera.MakeCurrent();
    Push(motion);
    state.PollEvents();
    EXPECT_EQ(state.point.x, 7);

    // The camera's inverse maps normalised device coordinates to the world:
    // a translation by (10, 20, 151) on the near plane (z = -1).
    kwindow window;
    window.rect = rect2r(0, 0, 200, 100);
    camera.window = &window;
    // Puts a translation into column 3 of the inverse matrix, so a device point (x, y, -1) maps to
    // (x + 10, y + 20, 150).
    for (auto [row, value] : {std::pair{0, 10.0f}, {1, 20.0f}, {2, 151.0f}})
        camera.inverseviewprojection.At(row, 3) = value;
    state.pick.item = &state;  // must be cleared by the next mouse event
    Push(motion);
    state.PollEvents();
    EXPECT_EQ(state.prevpoint.x, 7);
    // The mouse position is normalised over the 200x100 window rect, with y flipped. For example,
    // mousex 100 gives 0, plus the 10 offset, for 10.
    EXPECT_FLOAT_EQ(state.point.x, 2.0f * state.mousex / 200 - 1 + 10);
    EXPECT_FLOAT_EQ(state.point.y, 1 - 2.0f * state.mousey / 100 + 20);
    EXPECT_EQ(state.prevpick.item, &state);
    EXPECT_EQ(state.pick.item, nullptr);
    EXPECT_EQ(state.pick.depth, kpick::kNoDepth);
    EXPECT_EQ(state.pick.ray.At(2, 0), 1.0f);
    EXPECT_EQ(state.pick.ray.At(0, 1), state.point.x);
    // The ray's column 1 holds the unprojected point: z comes from the near plane -1 plus 151. The
    // previous point and pick are kept, and the pick is reset to no item at kNoDepth.
    EXPECT_EQ(state.pick.ray.At(2, 1), 150.0f);
}

}  // namespace
