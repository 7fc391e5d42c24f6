#!/usr/bin/env python3
"""Holds a runner's picture write part-way, as a disk that stops answering
(a network share, a failing stick) holds it: once a picture of an image
series is seen on its way (a BMP in the folder whose header claims other
than the bytes it holds, under its name or aside), every thread of the runner
but the main one is stopped (ptrace), so the write goes no further while
the main thread still takes signals. When the picture was finished before
the threads stopped, they are let go and the next picture is waited for.

  stuck_picture_write.py PID

Prints "held NAME" once a picture stands part-written with its writer
stopped, then keeps the threads stopped until the runner has ended. Exits
1 when the runner ends before, or after five minutes.
"""
import ctypes
import errno
import glob
import os
import struct
import sys
import time

PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WALL = 0x40000000
DEADLINE = 300  # seconds; a state is waited for, this only bounds a hang

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, tid):
    if libc.ptrace(request, tid, None, None) != 0:
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))


def part_written():
    """A picture whose header claims other than the bytes the file holds
    (a writer may give the size only once it has written the rest)."""
    for name in glob.glob("*frame*.bmp*") + glob.glob(".*frame*.bmp*"):
        try:
            with open(name, "rb") as picture:
                head = picture.read(6)
            size = os.stat(name).st_size
        except OSError:
            continue
        if len(head) == 6 and head[:2] == b"BM" and struct.unpack("<I", head[2:])[0] != size:
            return name
    return None


def stop_threads(pid):
    stopped = []
    for task in os.listdir(f"/proc/{pid}/task"):
        tid = int(task)
        if tid == pid:
            continue
        try:
            ptrace(PTRACE_SEIZE, tid)
            ptrace(PTRACE_INTERRUPT, tid)
        except OSError as error:
            if error.errno == errno.ESRCH:  # the thread ended meanwhile
                continue
            raise
        os.waitpid(tid, WALL)
        stopped.append(tid)
    return stopped


def main():
    pid = int(sys.argv[1])
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        if not os.path.exists(f"/proc/{pid}"):
            print("the runner ended before a picture was held on its way", file=sys.stderr)
            return 1
        if not part_written():
            time.sleep(0.001)
            continue
        stopped = stop_threads(pid)
        # Still part-written with its writer stopped: the write is held.
        name = part_written()
        if name:
            print("held", name, flush=True)
            break
        for tid in stopped:
            try:
                ptrace(PTRACE_DETACH, tid)
            except OSError:
                pass
    else:
        print("no picture was seen on its way", file=sys.stderr)
        return 1
    # The threads stay stopped until the runner's end takes them.
    while time.monotonic() < end:
        try:
            os.waitpid(-1, WALL)
        except ChildProcessError:
            return 0
        if not os.path.exists(f"/proc/{pid}"):
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
