#pragma once
// A stand-in container for item tests: it records every message posted up
// to it (code and sender) and answers MsgFindById from a table of items, so
// an item's subscriptions and lookups can be checked without a scene.

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "keventitem.h"
#include "kmessages.h"

class postrecorder : public keventitem {
public:
    // Children still attached at the end are destroyed with the recorder.
    ~postrecorder() override {
        for (kitem* child : children)
            if (child->parent == this) {
                child->parent = nullptr;
                delete child;
            }
    }
    bool Adopt(kitem* child) override {
        if (!keventitem::Adopt(child)) return false;
        Forget(child);
        children.push_back(child);
        return true;
    }
    void ReleaseChild(kitem* child, bool destroy) override {
        Forget(child);
        keventitem::ReleaseChild(child, destroy);
    }
    // For a test that deletes an attached child itself.
    void Forget(const kitem* child) { std::erase(children, child); }

    struct entry {
        uint32_t message;
        const kitem* sender;
    };

    void Post(uint32_t message, kitem* sender, void* payload) override {
        posts.push_back({message, sender});
        if (message == MsgFindById && payload) {
            auto* query = static_cast<kfindquery*>(payload);
            auto found = known.find(query->id);
            if (found != known.end()) query->result = found->second;
        }
        if (message == MsgDestroy && sender != this && sender) destroyed.push_back(sender);
    }

    // Every code posted about the sender, in order.
    std::vector<uint32_t> CodesAbout(const kitem* sender) const {
        std::vector<uint32_t> codes;
        for (const entry& e : posts)
            if (e.sender == sender) codes.push_back(e.message);
        return codes;
    }
    int Count(uint32_t message) const {
        return static_cast<int>(std::count_if(posts.begin(), posts.end(),
                                              [&](const entry& e) { return e.message == message; }));
    }

    std::vector<kitem*> children;
    std::vector<entry> posts;
    std::map<uint32_t, kitem*> known;        // answers to MsgFindById
    std::vector<const kitem*> destroyed;     // senders of MsgDestroy
};
