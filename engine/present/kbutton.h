#pragma once
// kbutton: the engine's push button. It shows one of ten state images cut
// from a sprite, follows the mouse (hover, press, release), can latch as a
// toggle, and calls its owner's callbacks when pressed and released.
//
// The ten images, by StateIndex: 0 normal, 1 hover, 2 pressed, 3 hover and
// pressed, 4 inactive and focused, 5 inactive, focused and pressed, and
// 6 to 9 as 0 to 3 while focused.

#include <cstdint>
#include <optional>
#include <vector>

#include "keventitem.h"
#include "rect2r.h"

class ksprite;
class kbutton;

// Called as (button, the button's userdata, 0).
using kbuttoncallback = void (*)(kbutton* button, void* userdata, uint32_t unused);

namespace kbuttonstate {
constexpr uint8_t Pressed = 0x01;
constexpr uint8_t Hovered = 0x02;
}  // namespace kbuttonstate

// Subscription words of a button: the input-listener and focusable lists.
namespace kbuttonlists {
constexpr uint32_t Join = 0x4040;
constexpr uint32_t Leave = 0x8080;
}  // namespace kbuttonlists

class kbutton : public keventitem {
public:
    static constexpr uint32_t kTypeCode = 15;
    static constexpr uint16_t kStateCount = 10;

    kbuttoncallback onpress = nullptr;
    kbuttoncallback onrelease = nullptr;
    void* userdata = nullptr;      // passed to both callbacks; set by the owner
    vect2r hitsize;                // hit width and height; also GetSize
    uint8_t state = 0;             // kbuttonstate bits
    uint8_t active = 1;            // 0: ignores input, shows the inactive images
    uint8_t toggle = 0;            // 1: a click latches, the next releases
    kitem* images = nullptr;       // adopted child: the state picture (kguibutton: the label)
    int16_t marginy = 0;
    int16_t marginx = 0;
    std::vector<rect2r> frames;    // state rectangles; empty until images are set
    std::optional<vect2r> edge1;   // edges of a rotated or sheared button
    std::optional<vect2r> edge2;

    // Item factory: never stored by its container.
    static kitem* Create(uint32_t itemid);
    explicit kbutton(uint32_t itemid = 0);
    ~kbutton() override;

    // kioobject
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

    // kitem
    // The state image at the margins, along the edges when given; a
    // translucent picture only in the depth-sorted pass.
    void Draw(uint8_t pass) override;
    bool HitTest(kpick& pick, bool requestfocus) override;
    void OnInput(const SDL_Event& event, kcpstate& input) override;
    vect2r GetSize() const override { return hitsize; }
    void LoseFocus(bool notify) override;
    void Post(uint32_t message, kitem* sender, void* payload) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;
    void ReleaseChild(kitem* child, bool destroy) override;

    // Attaches a picture (null detaches the current one) with ten state
    // rectangles (null: the whole picture for every state), the margins and
    // optional edges. Images replaced by others are released.
    virtual void SetImages(ksprite* sprite, const rect2r* rects, int16_t my, int16_t mx,
                           const vect2r* e1, const vect2r* e2);
    virtual void SetEnabled(uint8_t value);
    virtual void SetPressed(uint8_t value);
    virtual void SetToggle(uint8_t value);
    virtual void UpdateHitSize();
    virtual uint8_t StateIndex() const;

    // The input rules, with the hit tests already made (OnInput makes them
    // from the input state's picks). Each does nothing unless the button is
    // active and has images.
    void MouseMoved(bool inside, bool before);
    void LeftButtonDown(bool onbutton);
    void LeftButtonUp();
    void HomeKey();

    // Whether a world point lies on the button: inside the hit box, or, for
    // a button with edges, on the parallelogram it draws.
    bool PointInside(const vect3r& point);
    // The picture to draw: images when they are a sprite.
    ksprite* Picture() const;

protected:
    // The lists a button joins while it shows something, and leaves.
    virtual uint32_t JoinWord() const { return kbuttonlists::Join; }
    virtual uint32_t LeaveWord() const { return kbuttonlists::Leave; }
    bool Reacts() const { return active && images; }
    void Press();
    void Unlatch();
    void CallBack(kbuttoncallback callback) {
        if (callback) callback(this, userdata, 0);
    }
    // Adopts the item as images, letting the old ones go; false when it
    // cannot be adopted (nothing changes then).
    bool AdoptImages(kitem* item);
    // Takes the images off the button: leave the lists, release (or with
    // destroy delete) them.
    void DropImages(bool destroy);
    // Reads a u32 id and, when it is not 0, asks the tree for that item.
    kitem* FindById(uint32_t wanted);
};
