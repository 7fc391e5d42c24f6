#pragma once
// Message codes that items exchange along the item tree. A message is a u32
// code, a sender item and a payload pointer. Codes of 0x10000 and above name
// a message; codes below it are subscription words, sets of bits by which an
// item asks its container (or the input state) to put it on or take it off
// one of its lists. "Up" messages travel with Post towards the root, "down"
// messages with Notify from a container to a child.

#include <cstdint>

class kitem;

// Codes below this are subscription words.
constexpr uint32_t kSubscriptionLimit = 0x10000;
inline bool IsSubscriptionWord(uint32_t message) { return message < kSubscriptionLimit; }

constexpr uint32_t MsgMoved = 3;                 // up: the sender moved (subscription bits 1 and 2)
constexpr uint32_t MsgFocusLost = 0x30000;       // up: the sender lost the input focus
constexpr uint32_t MsgDestroy = 0x40000;         // up: destroy the sender
constexpr uint32_t MsgMoveToGrandparent = 0x50000;  // up: move the sender one level up
constexpr uint32_t MsgEvent6 = 0x60000;          // up
constexpr uint32_t MsgEvent7 = 0x70000;          // up
constexpr uint32_t MsgQuit = 0xa0000;            // up, to the core
constexpr uint32_t MsgPause = 0xb0000;           // up, to the core
constexpr uint32_t MsgResume = 0xc0000;          // up, to the core
constexpr uint32_t MsgCreateItem = 0xd0000;      // up, heap u32 item id
constexpr uint32_t MsgCloseItem = 0xe0000;       // up, heap u32 item id
constexpr uint32_t MsgActivateItem = 0xf0000;    // up, heap u32 item id
constexpr uint32_t MsgDeactivateItem = 0x100000; // up, heap u32 item id
constexpr uint32_t MsgFindById = 0x110000;       // up and down, kfindquery payload
constexpr uint32_t MsgCreated = 0x120000;        // down, the new item
constexpr uint32_t MsgActivate = 0x130000;       // down
constexpr uint32_t MsgDeactivate = 0x140000;     // down
constexpr uint32_t MsgLoad = 0x150000;           // down
constexpr uint32_t MsgClose = 0x160000;          // down
constexpr uint32_t MsgDetached = 0x170000;       // down: the receiver left its container
constexpr uint32_t MsgAttached = 0x180000;       // down: the receiver joined a container
constexpr uint32_t MsgSwapItem = 0x190000;       // up, heap u32 item id
constexpr uint32_t MsgRequestFocus = 0x210000;   // up: give the sender the focus

// Payload of MsgFindById: the id looked for and the item found (null until
// found). Owned by whoever asks.
struct kfindquery {
    uint32_t id = 0;
    kitem* result = nullptr;
};
