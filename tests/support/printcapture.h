#pragma once
// A print sink that records every reply, for tests of console commands.

#include <cstdint>
#include <string>
#include <vector>

#include "kprintsink.h"
#include "kstring.h"

class printcapture : public kprintsink {
public:
    struct reply {
        std::string text;
        uint8_t flags;
    };

    explicit printcapture(uint8_t verbose = 3) : verbose(verbose) {}

    void Print(const kstring& text, uint8_t flags) override {
        replies.push_back({std::string(text.data, text.length), flags});
    }
    uint8_t Verbose() const override { return verbose; }

    uint8_t verbose;
    std::vector<reply> replies;
};
