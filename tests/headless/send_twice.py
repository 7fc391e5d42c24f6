#!/usr/bin/env python3
"""Sends a signal to a process twice, the second as soon as the first is
pending no more (taken by the process), as a closed terminal or `timeout`
sends a burst; two kills that close together would often merge into one.

  send_twice.py PID SIGNAL      (SIGNAL without its SIG, e.g. TERM)"""
import os
import signal
import sys

pid, number = int(sys.argv[1]), int(getattr(signal, "SIG" + sys.argv[2]))
bit = 1 << (number - 1)


def pending():
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) & bit:
                    return True
    except OSError:
        return False
    return False


os.kill(pid, number)
while pending():
    pass
try:
    os.kill(pid, number)
except ProcessLookupError:
    pass
