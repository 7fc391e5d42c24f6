/*
 * Keeps at most one record per from -> to pair in a klist: Set updates or removes a found record
 * and appends otherwise, and Run calls its callback.
 */
#include "kquadtransitions.h"

kquadtransition* kquadtransitions::Find(int16_t from, int16_t to) {
    // The scan uses the list's own cursor, so it restarts from the head each time.
    records.Rewind();
    for (uint16_t i = 0; i < records.count; i++) {
        auto* record = static_cast<kquadtransition*>(records.Next());
        if (record->from == from && record->to == to) return record;
    }
    return nullptr;
}

bool kquadtransitions::Set(int16_t from, int16_t to, kquadcallback callback, void* userdata) {
    if (kquadtransition* record = Find(from, to)) {
        if (callback) {
            record->callback = callback;
            record->userdata = userdata;
        } else {
            records.RemovePayload(record, true);
        }
        return true;
    }
    auto* record = new kquadtransition{from, to, callback, userdata};
    if (records.Insert(record, klist::AtEnd)) return true;
    // A record the list refused is freed here; nothing else holds it.
    delete record;
    return false;
}

void kquadtransitions::Run(kquadcontainer* container, int16_t from, int16_t to) {
    kquadtransition* record = Find(from, to);
    if (record && record->callback) record->callback(container, record->userdata, 0);
}
