#pragma once
// Keeping an item alive while it walks its own children or lists.
//
// A handler called during a container's walk may release the container's
// last reference (directly, or by destroying something that held it). The
// walk then goes on reading the container's arrays and lists, so the walk
// holds a reference of its own for as long as it runs: a release during the
// walk only lowers the count, and the walk's own release at the end destroys
// the container through MsgDestroy, as the handler's release would have.
//
// An item at count 0 (a root, or an item nobody adopted) is not held: its
// life is not governed by references, and a hold released to 0 would
// destroy it. Walks run on the main thread and (physics) on the engine
// pool's worker, so the hold changes the count atomically.

#include "kitem.h"

class kitemhold {
public:
    explicit kitemhold(kitem* walker) : item(walker), held(walker->HoldReference()) {}
    ~kitemhold() {
        if (held) item->Release();
    }
    kitemhold(const kitemhold&) = delete;
    kitemhold& operator=(const kitemhold&) = delete;

private:
    kitem* item;
    bool held;
};
