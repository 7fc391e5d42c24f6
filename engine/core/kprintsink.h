#pragma once
// The place where console replies go. The command operation of every
// scriptable object prints through this interface; the engine's console
// implements it, and tests implement it to capture replies.

#include <cstdint>

class kstring;

// Reply flags given with every printed text.
namespace kprintflags {
constexpr uint8_t ScanReport = 0x01;  // scan verb report (only when verbose)
constexpr uint8_t Status = 0x02;      // status texts and banner lines
// Status texts that report a problem found along the way (what the
// compilation log holds, why a compilation failed): printed like status
// texts; a program without a console puts them on standard error.
constexpr uint8_t Problem = 0x04;
constexpr uint8_t Reply = 0x20;       // each line gets "} " in front
constexpr uint8_t Info = 0x22;        // info and type replies
constexpr uint8_t Help = 0x30;        // help replies
}  // namespace kprintflags

class kprintsink {
public:
    virtual ~kprintsink() = default;

    // Prints a reply text with its flags byte.
    virtual void Print(const kstring& text, uint8_t flags) = 0;

    // The sink's verbosity byte; bit 0 enables the scan verb's report.
    virtual uint8_t Verbose() const = 0;
};
