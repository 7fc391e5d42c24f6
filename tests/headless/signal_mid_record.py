#!/usr/bin/env python3
"""Sends a signal to a process while a record of its binary measurement file
is half on disk: once FILE holds at least one whole record of RECORD bytes
and, after its whole records, the first PART bytes or fewer of the next one
(its E side, still being written: a record larger than the stream's buffer
goes to disk in pieces). Prints the file's size as it was seen just before
the signal went, so that the caller can tell an end that cut the file back
(a smaller file) from a signal that came too late (the record finished).

  signal_mid_record.py PID SIGNAL FILE RECORD PART   (SIGNAL without its SIG)

Exits 1, saying why, when the process ended first or no such moment came
within the deadline."""
import os
import signal
import sys
import time

DEADLINE = 300  # seconds; a state is waited for, this only bounds a hang

pid, number = int(sys.argv[1]), int(getattr(signal, "SIG" + sys.argv[2]))
path, record, part = sys.argv[3], int(sys.argv[4]), int(sys.argv[5])


def alive():
    # An ended child of the caller stays a zombie until the caller waits.
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


end = time.monotonic() + DEADLINE
polls = 0
while time.monotonic() < end:
    try:
        size = os.stat(path).st_size
    except FileNotFoundError:
        size = 0
    if size >= record and 0 < size % record <= part:
        os.kill(pid, number)
        print(size)
        sys.exit(0)
    polls += 1
    if polls % 256 == 0 and not alive():
        print("the process ended before a record of %s was half written" % path, file=sys.stderr)
        sys.exit(1)
    time.sleep(0.0002)
print("%s never held half a record within %d s" % (path, DEADLINE), file=sys.stderr)
sys.exit(1)
