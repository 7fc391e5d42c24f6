#pragma once
// Objects that keep item pointers outside the child arrays (the input
// state's focus stack and listeners, a scene container's lists) register
// here and are told of every item that dies, so none of them ever keeps a
// pointer to a deleted item. Registration installs the item-destroyed hook
// once and chains any hook that was there before.

class kitem;

class kitemwatcher {
public:
    kitemwatcher();
    virtual ~kitemwatcher();
    kitemwatcher(const kitemwatcher&) = delete;
    kitemwatcher& operator=(const kitemwatcher&) = delete;

    // The item is being destroyed: drop every pointer to it. The item may
    // only be compared, never used.
    virtual void ForgetItem(const kitem* item) = 0;
};
