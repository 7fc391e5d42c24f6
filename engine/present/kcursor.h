#pragma once
// kcursor: the engine's slider, used as the scroll bar of labels, text
// boxes and the console. A horizontal or vertical bar with two end caps, a
// track and a thumb that can be dragged, clicked past, stepped with the
// arrow keys or moved with the mouse wheel. Its value is a position among
// `steps` positions; every change the user makes is reported through
// onmove with the owner's userdata.
//
// Owner interface (labels, text boxes, the console):
//   Configure(length, steps, orientation, position, thumbmin, thumbmax, table)
//   SetValue(position, steps)   no callback; steps 0 or 0xFFFFFFFF keeps them
//   GetValue(&steps)            the position
//   ShowThumb / HideThumb, SetAutoHide, Enable / Disable
//   GetSize / SetSize           SetSize reconfigures along the longer side
// Input (the handlers OnInput dispatches to, usable directly):
//   OnMouseMotion(point), OnButton(button, down, point), OnKey(scancode),
//   OnWheel(x, y)
#include <cstdint>

#include "keventitem.h"
#include "vect2r.h"
#include "vect3r.h"

class kcursor;
struct kskintable;

// Called with the slider, the owner's userdata and the position.
using kcursorcallback = int32_t (*)(kcursor* slider, void* userdata, uint32_t* position);

// The engine's default slider table: the skin table of kcore's GUI skin,
// or, without a kcore, a table with the same cells and no picture, so that
// sliders made without an engine still get the default geometry.
kskintable& DefaultSliderTable();

class kcursor : public keventitem {
public:
    static constexpr uint32_t kTypeCode = 22;
    static constexpr uint32_t kFromSkin = 0xFFFFFFFFu;
    static constexpr uint8_t kHorizontal = 1;
    static constexpr uint8_t kVertical = 0;

    // trackflags / thumbflags bits.
    static constexpr uint8_t kHeld = 0x01;   // track held down / thumb dragged
    static constexpr uint8_t kHover = 0x02;  // mouse over it

    kcursorcallback ondragstart = nullptr;
    kcursorcallback ondragend = nullptr;
    kcursorcallback onmove = nullptr;
    void* userdata = nullptr;
    vect2r size;
    int32_t thumblength = 0;
    uint32_t minthumb = 0;
    uint32_t tracklength = 0;
    uint32_t steps = 1;
    uint32_t position = 0;
    uint8_t trackflags = 0;
    uint8_t thumbflags = 0;
    float thumboffset = 0.0f;
    uint8_t thumbshown = 1;
    uint8_t orientation = kVertical;
    uint8_t toggle = 0;
    uint8_t hasskin = 0;            // set once configured: draws and takes input
    kskintable* ownskin = nullptr;  // a table of its own, or null: the default one
    uint8_t autohide = 1;
    float grabpoint = 0.0f;
    float lastpoint = 0.0f;
    float grabthumb = 0.0f;

    static kitem* Create(uint32_t itemid);
    explicit kcursor(uint32_t itemid = 0);
    ~kcursor() override;

    // Sets the skin table (null: the default one), size, steps, position
    // and thumb geometry. The slider owns a table it is given, other than the
    // default one, and holds a reference on its picture. A table whose caps
    // do not fit in the length is refused and destroyed: the default table is
    // used and the geometry is left as it was.
    virtual void Configure(uint32_t length, uint32_t stepcount, uint8_t orient, uint32_t pos, uint32_t thumbmin,
                           uint32_t thumbmax, kskintable* table);
    virtual uint8_t ShowThumb();
    virtual void HideThumb();
    virtual uint8_t IsThumbShown() const { return thumbshown; }
    virtual void SetPressed(uint8_t pressed);
    virtual void SetToggle(uint8_t value);
    virtual uint32_t GetValue(uint32_t* stepsout) const;
    virtual void SetValue(uint32_t pos, uint32_t stepcount);
    virtual void SetAutoHide(uint8_t value);
    virtual uint8_t AutoHide() const { return autohide; }
    virtual uint8_t ThumbCell() const;
    virtual uint8_t TrackCell() const;
    // The point relative to the slider, and whether it lies on the track
    // and on the thumb. Without a skin (0, 0, 0) and the outputs untouched.
    virtual vect3r PartAt(const vect3r& point, bool* ontrack, bool* onthumb) const;

    // Input, as OnInput hands it on; nothing while hidden or disabled.
    void OnMouseMotion(const vect3r& point);
    void OnButton(uint8_t button, bool down, const vect3r& point);
    void OnKey(uint32_t scancode);
    void OnWheel(int32_t x, int32_t y);

    // The thumb geometry from position and steps.
    void UpdateThumb();
    // Length along the slider.
    float Length() const { return orientation == kHorizontal ? size.x : size.y; }

    // Record: id, flags (thumb shown, orientation, toggle, autohide, own
    // skin), thumb length, smallest thumb, track length, steps, position and
    // thumb offset; with an own skin, its picture's id (0 without one) and
    // its 50 cells, cell index by cell index, groups 0 to 4. The metrics are
    // not stored. Read starts after the id.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

    // kitem. Draw uses the cells of the table in use; without that table's
    // picture nothing is drawn.
    void Draw(uint8_t pass) override;
    void OnInput(const SDL_Event& event, kcpstate& input) override;
    bool HitTest(kpick& pick, bool requestfocus) override;
    vect2r GetSize() const override { return size; }
    void SetSize(const vect2r& newsize) override;
    void LoseFocus(bool notify) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;
    void Enable() override;
    void Disable() override;

    // The table in use: the own one, else the default one.
    kskintable& Table() const;

private:
    void DropOwnSkin();  // the own table destroyed, its picture released
    void Step(int32_t direction);  // one step, clamped, then onmove
    void Moved();
    uint32_t ThumbStart() const;
};
