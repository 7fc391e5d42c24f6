#!/usr/bin/env python3
"""Sends a signal to a process twice: the second as soon as the first is
pending no more (taken by the process), as a closed terminal or `timeout`
sends a burst; two kills that close together would often merge into one.
With SECONDS, the second goes that long after the first was taken instead,
as a user types Ctrl-C again while the run is still stopping.

  send_twice.py PID SIGNAL [SECONDS]   (SIGNAL without its SIG, e.g. TERM)

Exits 1, saying why, when the process did not take the first signal within
the deadline, and 3 when it had ended before the second could be sent."""
import os
import signal
import sys
import time

DEADLINE = 60  # seconds; a state is waited for, this only bounds a hang

pid, number = int(sys.argv[1]), int(getattr(signal, "SIG" + sys.argv[2]))
gap = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
bit = 1 << (number - 1)


def status():
    """The process's state letter and whether the signal is pending; None
    once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as lines:
            state, pending = "", False
            for line in lines:
                if line.startswith("State:"):
                    state = line.split()[1]
                elif line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) & bit:
                    pending = True
            return state, pending
    except OSError:
        return None


def ended():
    # An ended child of the caller stays a zombie until the caller waits.
    now = status()
    return now is None or now[0] == "Z"


os.kill(pid, number)
end = time.monotonic() + DEADLINE
while True:
    now = status()
    if now is None or not now[1]:
        break
    if time.monotonic() > end:
        print("the process did not take SIG%s within %d s" % (sys.argv[2], DEADLINE), file=sys.stderr)
        sys.exit(1)
if gap > 0:
    time.sleep(gap)
if ended():
    if gap == 0:
        sys.exit(0)  # a burst's second signal finds nothing left to end
    print("the process had ended before the second SIG%s" % sys.argv[2], file=sys.stderr)
    sys.exit(3)
try:
    os.kill(pid, number)
except ProcessLookupError:
    pass
