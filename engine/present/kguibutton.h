#pragma once
// kguibutton: the skinned button. Instead of state images it draws a
// nine-piece face from a quad table of the GUI skin around a child item,
// its label, which it sizes itself to. The label lives in `images`.
//
// The button holds one reference on its table's skin. The table is the GUI
// skin's quadtable unless an own one was given, which the button then owns.

#include <cstdint>

#include "kbutton.h"

struct kquadtable;

// Subscription words of a skinned button: the input-listener, depth-sorted
// and focusable lists.
namespace kguibuttonlists {
constexpr uint32_t Join = 0x4440;
constexpr uint32_t Leave = 0x8880;
}  // namespace kguibuttonlists

class kguibutton : public kbutton {
public:
    static constexpr uint32_t kTypeCode = 16;

    kquadtable* facetable = nullptr;  // the skin's quadtable, or an own table

    static kitem* Create(uint32_t itemid);
    explicit kguibutton(uint32_t itemid = 0);
    ~kguibutton() override;

    kitem* Label() const { return images; }

    // kioobject
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    // kitem
    void Draw(uint8_t pass) override;
    void SyncPosition() override;
    void Notify(uint32_t message, kitem* container, void* payload) override;
    // kbutton
    void UpdateHitSize() override;

    // Adopts the item as label (releasing the previous one) and places it
    // inside the face; null leaves the lists and keeps the label.
    virtual void SetLabel(kitem* item, int16_t my, int16_t mx);
    // An own table with a skin (owned from then on), or null for the GUI
    // skin's quadtable. A table without a skin is not taken and stays the
    // caller's.
    virtual void SetSkin(kquadtable* table);
    virtual void SyncOwnPosition();

    // The cell of group g for widget kind k; empty without a table.
    rect2r FaceCell(uint8_t group, uint8_t kind) const;
    bool OwnsTable() const;

protected:
    uint32_t JoinWord() const override { return kguibuttonlists::Join; }
    uint32_t LeaveWord() const override { return kguibuttonlists::Leave; }

private:
    // Releases the skin reference and frees an own table.
    void DropTable();
    void TakeTable(kquadtable* table, bool own);
    // Kept apart from the table: the GUI skin may be gone by the time the
    // button is destroyed, and its table must never be freed here.
    bool ownstable = false;
    kitem* heldskin = nullptr;  // the one reference the button holds
    // Takes the label away without releasing it (the caller deletes it).
    void DeleteLabel();
};
