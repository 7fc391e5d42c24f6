#pragma once
// keventitem: the plain item with a position that takes input focus. It
// keeps a position relative to its parent and an absolute one; whichever was
// set last wins at the next SyncPosition. simmodel, the debugger item and
// every widget derive from it.

#include <cstdint>

#include "kitem.h"

// Brings a relative and an absolute position into agreement against the
// parent's absolute position (the origin without a parent): the one set
// last (syncflags 1 relative, 2 absolute) wins and syncflags becomes 0.
// Returns whether there was anything to bring up to date. Every item that
// keeps the two positions syncs through it.
bool SyncItemPositions(const kitem* parent, uint8_t& syncflags, vect3r& relposition,
                       vect3r& absposition);

class keventitem : public kitem {
public:
    // syncflags values: which position was set last.
    static constexpr uint8_t kRelativeSetLast = 1;
    static constexpr uint8_t kAbsoluteSetLast = 2;

    uint8_t syncflags = 0;
    vect3r relposition;
    vect3r absposition;
    uint8_t focused = 0;
    uint8_t enabled = 1;

    explicit keventitem(uint32_t itemid = 0) : kitem(itemid) {}
    // A focused item tells its parent that the focus is gone.
    ~keventitem() override;

    void SyncPosition() override;
    void SetPosition(const vect3r& position) override;
    void SetRelativePosition(const vect3r& position) override;
    vect3r GetPosition() const override;
    vect3r GetRelativePosition() const override;
    void GainFocus() override;
    void LoseFocus(bool notify) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;

    virtual void PostEvent6();
    virtual void PostEvent7();
    virtual void Enable();
    virtual void Disable();
    virtual bool IsEnabled() const;
};
