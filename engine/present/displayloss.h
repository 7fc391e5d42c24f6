#pragma once
// What a program does when the connection to its X display breaks (the X
// server ended, a forwarded session dropped). Xlib's own answer is exit(1)
// on the spot, from the thread whose X call met the broken connection,
// while the program's other threads may be in the middle of writing files.

// From now on a broken display connection calls `end` on the thread that
// met it (the main thread: only it talks to the display) and then ends the
// program at once with the status `end` returns, without running exit
// handlers: the window, the GL context and SDL cannot be closed through a
// connection that is gone. `end` must leave the program's files whole and
// closed itself. Only a window on an X display has such a connection; on
// any other this does nothing.
void OnDisplayLost(int (*end)());
