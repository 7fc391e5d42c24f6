#pragma once
// Objects that keep item pointers outside the child arrays (the input
// state's focus stack and listeners, a scene container's lists) register
// here and are told of every item that dies, so none of them ever keeps a
// pointer to a deleted item. Registration installs the item-destroyed hook
// once and chains any hook that was there before.
//
// A derived class calls Watch at the end of its constructor and Unwatch in
// its destructor, so ForgetItem never runs on a half-built or half-destroyed
// object (items may die on another thread meanwhile).

class kitem;

class kitemwatcher {
public:
    kitemwatcher() = default;
    virtual ~kitemwatcher() { Unwatch(); }
    kitemwatcher(const kitemwatcher&) = delete;
    kitemwatcher& operator=(const kitemwatcher&) = delete;

    // The item is being destroyed: drop every pointer to it. The item may
    // only be compared, never used.
    virtual void ForgetItem(const kitem* item) = 0;

protected:
    void Watch();
    void Unwatch();  // idempotent

private:
    bool watching = false;
};

// Learns whether one item dies while it lives: for code that calls out (a
// user's callback) and must not touch the item afterwards when the callee
// destroyed it.
class kitemalive : public kitemwatcher {
public:
    explicit kitemalive(const kitem* item) : watched(item) { Watch(); }
    ~kitemalive() override { Unwatch(); }
    void ForgetItem(const kitem* item) override {
        if (item == watched) alive = false;
    }
    explicit operator bool() const { return alive; }

private:
    const kitem* watched;
    bool alive = true;
};
