#pragma once
// Singly linked stack of item pointers: the input focus stack and the
// console's navigation path. The stack owns its nodes, not the items.

class kitem;

struct kitemstacknode {
    kitem* item = nullptr;
    kitemstacknode* below = nullptr;
};

class kitemstack {
public:
    kitemstacknode* top = nullptr;

    kitemstack() = default;
    ~kitemstack() { Clear(); }
    kitemstack(const kitemstack&) = delete;
    kitemstack& operator=(const kitemstack&) = delete;

    // Non-empty stack: a non-null item replaces the top item, null pops the
    // top node. Empty stack: a non-null item is pushed, null does nothing.
    void SetTop(kitem* item);
    // Puts a new node holding the item on top; null does nothing.
    void Push(kitem* item);
    // The top item, or null for an empty stack.
    kitem* Top() const { return top != nullptr ? top->item : nullptr; }
    // Frees every node.
    void Clear();
};
