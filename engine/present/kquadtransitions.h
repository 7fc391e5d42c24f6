#pragma once
// The transition callbacks of a framed panel: for a change of its skin
// index from one value to another, one callback with its user data, kept
// in registration order in a klist.

#include <cstdint>

#include "klist.h"

class kquadcontainer;

// Called as (container, user data, 0) before the skin index changes.
using kquadcallback = void (*)(kquadcontainer* container, void* userdata, int32_t unused);

struct kquadtransition {
    int16_t from = 0;
    int16_t to = 0;
    kquadcallback callback = nullptr;
    void* userdata = nullptr;
};

class kquadtransitions {
public:
    kquadtransitions() : records(klist::DeleteAs<kquadtransition>) {}
    ~kquadtransitions() { records.Remove(true, klist::All); }
    kquadtransitions(const kquadtransitions&) = delete;
    kquadtransitions& operator=(const kquadtransitions&) = delete;

    // Replaces the callback of the first record for from -> to; a null
    // callback removes that record. Without one, appends a record (also
    // with a null callback, which is then never called). False when the
    // record to append does not fit: the list holds klist::kMaxCount.
    bool Set(int16_t from, int16_t to, kquadcallback callback, void* userdata);
    // The first record for from -> to, or null.
    kquadtransition* Find(int16_t from, int16_t to);
    // Calls the first record for from -> to when its callback is set.
    void Run(kquadcontainer* container, int16_t from, int16_t to);
    uint16_t Count() const { return records.count; }

protected:
    klist records;
};
