#!/usr/bin/env python3
"""A reader of a FIFO that has fallen behind, as a live plotter may.

  fifo_reader.py FIFO stall   opens FIFO, prints "full" once the pipe is full,
                              then holds it open and takes nothing
  fifo_reader.py FIFO slow    the same, then from SIGUSR1 on takes a page
                              every half second, until the writer closes it

Ended by a signal (SIGTERM) when the test is done with it.
"""
import fcntl
import os
import signal
import sys
import termios
import time

F_GETPIPE_SZ = 1032


def main():
    path, mode = sys.argv[1], sys.argv[2]
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    fd = os.open(path, os.O_RDONLY)
    capacity = fcntl.fcntl(fd, F_GETPIPE_SZ)
    held = bytearray(4)
    while True:
        fcntl.ioctl(fd, termios.FIONREAD, held)
        if int.from_bytes(held, "little") >= capacity:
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
