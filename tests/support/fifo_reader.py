#!/usr/bin/env python3
"""A reader of a FIFO that has fallen behind, as a live plotter may.

  fifo_reader.py FIFO stall [PID]  opens FIFO, prints "full" once the writer
                                   waits for room, then holds it open and
                                   takes nothing
  fifo_reader.py FIFO slow [PID]   the same, then from SIGUSR1 on takes a page
                                   every half second, until the writer closes it

The writer waits for room once a thread of its process PID sits in poll()
with something in the pipe (the program waits on a reader only there).
Without PID, once the pipe is full to the last byte: only a writer of
whole pages fills it so, since a pipe keeps the tail of each write in a
page of its own.

Ended by a signal (SIGTERM) when the test is done with it.
"""
import fcntl
import glob
import os
import signal
import sys
import termios
import time

F_GETPIPE_SZ = 1032


def waits_in_poll(pid):
    for wchan in glob.glob(f"/proc/{pid}/task/*/wchan"):
        try:
            with open(wchan) as f:
                if "poll" in f.read():
                    return True
        except OSError:
            pass
    return False


def main():
    path, mode = sys.argv[1], sys.argv[2]
    writer = sys.argv[3] if len(sys.argv) > 3 else None
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    fd = os.open(path, os.O_RDONLY)
    capacity = fcntl.fcntl(fd, F_GETPIPE_SZ)
    held = bytearray(4)
    while True:
        fcntl.ioctl(fd, termios.FIONREAD, held)
        inpipe = int.from_bytes(held, "little")
        if inpipe >= capacity or (writer and inpipe > 0 and waits_in_poll(writer)):
            break
        time.sleep(0.01)
    print("full", flush=True)
    if mode == "stall":
        signal.pause()
        return
    signal.sigwait({signal.SIGUSR1})
    while os.read(fd, 4096):
        time.sleep(0.5)


if __name__ == "__main__":
    main()
