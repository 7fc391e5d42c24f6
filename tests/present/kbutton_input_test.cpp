// kbutton driven by SDL events through an input state: the picks decide
// hover and clicks, only the left button counts, Home presses when focused.
#include <SDL.h>
#include <gtest/gtest.h>

#include "kbutton.h"
#include "kcpstate.h"
#include "ksprite.h"
#include "postrecorder.h"

namespace {

int presses = 0;
void Count(kbutton*, void*, uint32_t) { presses++; }

SDL_Event Event(uint32_t type, uint8_t button = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    return e;
}

TEST(KButtonInput, EventsThroughThePicks) {
    postrecorder mother;
    auto* button = new kbutton(0x10f);
    mother.Adopt(button);
    button->SetPosition({10, 10, 0});
    auto* sprite = new ksprite(0x106);
    sprite->Allocate(20, 10);
    button->SetImages(sprite, nullptr, 0, 0, nullptr, nullptr);
    button->onpress = Count;
    presses = 0;

    kcpstate input;
    input.prevpick.Reset({0, 0, 5});
    input.pick.Reset({15, 15, 5});
    button->OnInput(Event(SDL_MOUSEMOTION), input);  // entering
    EXPECT_EQ(button->state, kbuttonstate::Hovered);

    button->OnInput(Event(SDL_MOUSEBUTTONDOWN, 3), input);  // right button: ignored
    EXPECT_EQ(presses, 0);
    button->OnInput(Event(SDL_MOUSEBUTTONDOWN, 1), input);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(input.pick.item, button);  // the hit test took the pick
    button->OnInput(Event(SDL_MOUSEBUTTONUP, 1), input);
    EXPECT_EQ(button->state, kbuttonstate::Hovered);

    input.prevpick = input.pick;
    input.pick.Reset({50, 15, 5});
    button->OnInput(Event(SDL_MOUSEMOTION), input);  // leaving
    EXPECT_EQ(button->state, 0);
    button->OnInput(Event(SDL_MOUSEBUTTONDOWN, 1), input);  // beside it
    EXPECT_EQ(presses, 1);

    SDL_Event home{};
    home.type = SDL_KEYDOWN;
    home.key.keysym.scancode = SDL_SCANCODE_HOME;
    button->OnInput(home, input);  // not focused
    EXPECT_EQ(presses, 1);
    button->GainFocus();
    button->OnInput(home, input);
    EXPECT_EQ(presses, 2);

    // Request focus through the hit test.
    mother.posts.clear();
    input.pick.Reset({12, 12, 5});
    EXPECT_TRUE(button->HitTest(input.pick, true));
    EXPECT_EQ(mother.Count(MsgRequestFocus), 1);
}

}  // namespace
