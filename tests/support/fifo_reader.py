#!/usr/bin/env python3
"""A reader of a FIFO that has fallen behind, as a live plotter may.

  fifo_reader.py FIFO stall [PID]  opens FIFO (prints "open"), prints "full" once the writer
                                   waits for room, then holds it open and
                                   takes nothing
  fifo_reader.py FIFO slow [PID]   the same, then from SIGUSR1 on takes a page
                                   every half second, until the writer closes it

PID may be @FILE: the file that holds it, read once the FIFO is open (a
reader that must be there before its writer starts).

The writer waits for room once a thread of its process PID sits in poll()
or in a blocking write to a pipe, with something in the pipe (the program
waits on a reader only there).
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
                # Waiting for room in poll(), or in a blocking write.
                waiting = f.read()
                if "poll" in waiting or "pipe_write" in waiting:
                    return True
        except OSError:
            pass
    return False


def main():
    path, mode = sys.argv[1], sys.argv[2]
    writer = sys.argv[3] if len(sys.argv) > 3 else None
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    # Open at once, writer or not, so that a test can start the writer
    # once the reader is there ("open").
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    print("open", flush=True)
    if writer and writer.startswith("@"):
        while not os.path.exists(writer[1:]) or not open(writer[1:]).read().strip():
            time.sleep(0.01)
        writer = open(writer[1:]).read().strip()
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
