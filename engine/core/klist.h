#pragma once
// The engine's general list: a circular doubly linked list of untyped
// pointers with one cursor. Walking always goes through the cursor: place it
// so that the next Next returns the head (Rewind, or on the last node), then
// call Next `count` times.
//
// The list owns its nodes, never its payloads, except when an operation is
// asked to delete payloads: they are then deleted through the deleter the
// list was made with (e.g. klist::DeleteAs<uint32_t>), so each payload dies
// as its real type.

#include <cstdint>

struct klistnode {
    void* payload = nullptr;
    klistnode* prev = nullptr;
    klistnode* next = nullptr;
};

struct klistcursor {
    klistnode* current = nullptr;  // null before the first move
    uint16_t index = 0;            // index of current, counted from the head
    klistnode* head = nullptr;     // null for an empty list
};

class klist {
public:
    using PayloadDeleter = void (*)(void*);
    template <typename T>
    static void DeleteAs(void* payload) {
        delete static_cast<T*>(payload);
    }

    // Insert positions.
    static constexpr int32_t AtEnd = -1;         // before the head
    static constexpr int32_t BeforeCursor = -2;  // before the cursor's node
    // Remove positions.
    static constexpr int32_t AtCursor = -1;  // the cursor's node (the head when on none)
    static constexpr int32_t All = -2;

    static constexpr uint16_t kMaxCount = 0xFFFF;

    uint32_t reserved = 0;
    klistcursor* cursor;
    uint16_t count = 0;

    explicit klist(PayloadDeleter deleter = nullptr);
    ~klist();  // frees the nodes, not the payloads
    klist(const klist&) = delete;
    klist& operator=(const klist&) = delete;

    // A null payload, or a full list, does nothing. Into an empty list the
    // payload becomes the only node with the cursor on it. BeforeCursor with
    // the cursor on no node appends. Any other position appends. False, and
    // nothing inserted, for a null payload or a full list (kMaxCount nodes):
    // the payload stays the caller's.
    bool Insert(void* payload, int32_t position);
    // All: every node, cursor reset. AtCursor: the cursor's node (the head
    // when the cursor is on no node); the cursor moves on to the following
    // node. Other positions do nothing.
    void Remove(bool deletepayloads, int32_t position);
    // Walks from the head to the first node holding the payload and removes
    // it as Remove(AtCursor). Not found: nothing removed, cursor on the head
    // with index 0. A null payload removes every node.
    void RemovePayload(void* payload, bool deletepayload);
    // Moves the cursor one node on (to the head on the first move) and
    // returns its payload; null for an empty list.
    void* Next();
    // True with the cursor on the first matching node; otherwise the cursor
    // stays where it was.
    bool Contains(void* payload);
    // Moves the cursor node by node to the index and returns its payload;
    // an index >= count returns null and leaves the cursor.
    void* Seek(uint16_t index);

    // Cursor on no node with index 0: the next Next returns the head.
    void Rewind();
    // Payload at the cursor, or null when the cursor is on no node.
    void* Current() const { return cursor->current != nullptr ? cursor->current->payload : nullptr; }
    void SetDeleter(PayloadDeleter d) { deleter = d; }

private:
    PayloadDeleter deleter;
    void DeletePayload(void* payload);
};
