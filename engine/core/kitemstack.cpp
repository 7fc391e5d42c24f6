/*
 * Nodes are allocated on the heap. SetTop replaces or pops the top, Push adds a node, and Clear
 * frees every node. The items themselves are never deleted.
 */
#include "kitemstack.h"

void kitemstack::SetTop(kitem* item) {
    if (top == nullptr) {
        Push(item);
        return;
    }
    if (item != nullptr) {
        top->item = item;
        return;
    }
    kitemstacknode* popped = top;
    top = popped->below;
    delete popped;
}

void kitemstack::Push(kitem* item) {
    if (item == nullptr) return;
    top = new kitemstacknode{item, top};
}

void kitemstack::Clear() {
    while (top != nullptr) {
        kitemstacknode* popped = top;
        top = popped->below;
        delete popped;
    }
}
