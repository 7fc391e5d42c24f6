#include "displayloss.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace {

int (*displaylostend)() = nullptr;

// Xlib exits when this returns, so it never does.
int EndOnBrokenConnection(Display*) {
    const int status = displaylostend ? displaylostend() : 1;
    _exit(status);
}

}  // namespace

void OnDisplayLost(int (*end)()) {
    displaylostend = end;
    // Process-wide in Xlib, so it also covers the connection SDL opened.
    XSetIOErrorHandler(EndOnBrokenConnection);
}
