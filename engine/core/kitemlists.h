#pragma once
// Walking a list of items whose handlers may change the list: subscribe,
// unsubscribe, adopt, release or destroy items. The walk goes over a copy
// taken at the start and calls an item only while it is still listed, so no
// item is called twice and none that left the list (or died) is called.

#include <algorithm>
#include <mutex>
#include <vector>

class kitem;

using kitemlist = std::vector<kitem*>;

inline bool IsListed(const kitemlist& list, const kitem* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Appends the item unless it is listed already; false when it was.
inline bool AddOnce(kitemlist& list, kitem* item) {
    if (IsListed(list, item)) return false;
    list.push_back(item);
    return true;
}

// Removes the item; false when it was not listed.
inline bool RemoveItem(kitemlist& list, const kitem* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// With a lock, the copy and each membership test are taken under it and
// the handler runs without it.
template <typename F>
void ForEachStillListed(const kitemlist& list, F handler, std::mutex* lock = nullptr) {
    kitemlist snapshot;
    {
        std::unique_lock<std::mutex> guard;
        if (lock) guard = std::unique_lock<std::mutex>(*lock);
        snapshot = list;
    }
    for (kitem* item : snapshot) {
        bool listed;
        {
            std::unique_lock<std::mutex> guard;
            if (lock) guard = std::unique_lock<std::mutex>(*lock);
            listed = IsListed(list, item);
        }
        if (listed) handler(item);
    }
}
