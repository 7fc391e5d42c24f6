/*
 * Keeps the list as a ring of klistnode linked both ways, with one heap-allocated klistcursor
 * holding the head, the current node and that node's index from the head. Insert splices a node in
 * before the head, so that it lands last, or before the cursor's node. The calls that move the
 * cursor keep its index matching its node, so Seek and Next can count from wherever the cursor
 * stands. Payloads are freed only through the deleter given at construction.
 */
#include "klist.h"

#include <cassert>

klist::klist(PayloadDeleter d) : cursor(new klistcursor), deleter(d) {}

klist::~klist() {
    // This must run before the cursor is deleted, because Remove reads cursor->head. Passing false
    // frees the nodes and leaves the payloads alone.
    Remove(false, All);
    delete cursor;
}

void klist::DeletePayload(void* payload) {
    // Deleting needs the payload's real type, which only the deleter knows.
    assert(deleter != nullptr && "klist asked to delete payloads without a deleter");
    if (deleter != nullptr && payload != nullptr) deleter(payload);
}

bool klist::Insert(void* payload, int32_t position) {
    // kMaxCount is the largest value count (a uint16_t) can hold, so one more node would wrap
    // count to 0.
    if (payload == nullptr || count == kMaxCount) return false;
    klistnode* node = new klistnode;
    node->payload = payload;
    if (cursor->head == nullptr) {
        node->prev = node->next = node;
        cursor->head = cursor->current = node;
        cursor->index = 0;
        count = 1;
        return true;
    }
    const bool before_cursor = position == BeforeCursor && cursor->current != nullptr;
    // Splicing before the head puts the node between the last node and the head. For the ring A B
    // C, Insert(X, AtEnd) gives A B C X.
    klistnode* after = before_cursor ? cursor->current : cursor->head;
    node->next = after;
    node->prev = after->prev;
    after->prev->next = node;
    after->prev = node;
    if (before_cursor) {
        // The cursor's node is now one step further from the head, so its index grows. When that
        // node was the head, the new node takes its place as head. Example: with the cursor on A
        // at index 0, BeforeCursor X gives X A B C, head X, and the cursor still on A at index 1.
        if (after == cursor->head) cursor->head = node;
        ++cursor->index;
    }
    ++count;
    return true;
}

void klist::Remove(bool deletepayloads, int32_t position) {
    if (cursor->head == nullptr) return;
    if (position == All) {
        klistnode* node = cursor->head;
        // Counts nodes instead of looking for the head again, because each node is freed right
        // after its successor is saved.
        for (uint32_t i = 0; i < count; ++i) {
            klistnode* next = node->next;
            if (deletepayloads) DeletePayload(node->payload);
            delete node;
            node = next;
        }
        cursor->head = cursor->current = nullptr;
        cursor->index = 0;
        count = 0;
        return;
    }
    if (position != AtCursor) return;

    klistnode* node = cursor->current != nullptr ? cursor->current : cursor->head;
    const uint16_t index = cursor->current != nullptr ? cursor->index : 0;
    void* payload = node->payload;
    if (count == 1) {
        cursor->head = cursor->current = nullptr;
        cursor->index = 0;
    } else {
        const bool was_last = node->next == cursor->head;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (node == cursor->head) cursor->head = node->next;
        // The successor takes over the removed node's index. In A B C with the cursor on B (index
        // 1), removing B leaves A C with the cursor on C at index 1. Removing the last node wraps
        // the cursor to the head at index 0.
        cursor->current = node->next;
        cursor->index = was_last ? 0 : index;
    }
    --count;
    delete node;
    if (deletepayloads) DeletePayload(payload);
}

void klist::RemovePayload(void* payload, bool deletepayload) {
    if (payload == nullptr) {
        Remove(deletepayload, All);
        return;
    }
    klistnode* node = cursor->head;
    for (uint16_t i = 0; i < count; ++i, node = node->next) {
        if (node->payload == payload) {
            cursor->current = node;
            cursor->index = i;
            Remove(deletepayload, AtCursor);
            return;
        }
    }
    cursor->current = cursor->head;
    cursor->index = 0;
}

void* klist::Next() {
    if (cursor->head == nullptr) return nullptr;
    if (cursor->current == nullptr) {
        cursor->current = cursor->head;
        cursor->index = 0;
    } else {
        cursor->current = cursor->current->next;
        // Stepping from the last node wraps the index: with count 3, index 2 becomes 0 as current
        // moves to the head.
        cursor->index = static_cast<uint16_t>((cursor->index + 1u) % count);
    }
    return cursor->current->payload;
}

bool klist::Contains(void* payload) {
    klistnode* node = cursor->head;
    for (uint16_t i = 0; i < count; ++i, node = node->next) {
        if (node->payload == payload) {
            // The index follows the cursor, so a later Seek or Next counts
            // from the right place.
            cursor->current = node;
            cursor->index = i;
            return true;
        }
    }
    return false;
}

void* klist::Seek(uint16_t index) {
    // This also covers the empty list, where count is 0, before head is ever touched.
    if (index >= count) return nullptr;
    if (cursor->current == nullptr) {
        cursor->current = cursor->head;
        cursor->index = 0;
    }
    // Only one of the two loops runs, and neither wraps past the head, so the cost is the distance
    // between the two indices.
    while (cursor->index < index) {
        cursor->current = cursor->current->next;
        ++cursor->index;
    }
    while (cursor->index > index) {
        cursor->current = cursor->current->prev;
        --cursor->index;
    }
    return cursor->current->payload;
}

void klist::Rewind() {
    cursor->current = nullptr;
    cursor->index = 0;
}
