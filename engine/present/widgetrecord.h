#pragma once
// Pieces the widgets' stored records and destructors share.
#include <cstdint>

class kalphabet;
class kcursor;
class kitem;

// What is left of a bounded record after `used` bytes (-1, unbounded, stays).
int32_t RecordLeft(int32_t available, int32_t used);

// The item with that id, found by asking up the asker's tree; null when the
// id is 0 or nothing answers.
kitem* FindItemById(kitem& asker, uint32_t id);

// The font item with that id, found by asking up the asker's tree; null
// when the id is 0, nothing answers or the item is no font.
kalphabet* FindFontById(kitem& asker, uint32_t id);

// Takes the scroll bar out of its slot: detached from the owner when the
// owner is its parent, and the owner's reference released.
void DropBar(kitem& owner, kcursor*& slot);
