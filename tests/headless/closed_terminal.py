#!/usr/bin/env python3
"""Closes the terminal of a program's interactive shell, as a user closes a
terminal window: the shell runs the command in the foreground, in a
terminal of its own (a pty), until FILE holds at least SIZE bytes; then the
terminal goes. The kernel and the shell each send the foreground job a
SIGHUP, as they do for a real terminal.

  closed_terminal.py FILE SIZE OUTPUT COMMAND...

The command's standard output and error go to OUTPUT. Prints the command's
exit status as a shell reports it (128 + N when signal N ended it) once it
has ended; exits 1 when something else went wrong.

The shell runs the command through this script (--wait): a process of the
foreground job that outlives the hang-up only to note how the command
ended. The command itself starts with every signal at its default."""
import os
import pty
import select
import shlex
import signal
import subprocess
import sys
import time

DEADLINE = 300  # seconds; a state is waited for, this only bounds a hang


def wait_for_command(statusfile, output, command):
    # A handler, not SIG_IGN: the command starts with SIGHUP at its default.
    signal.signal(signal.SIGHUP, lambda number, frame: None)
    with open(output, "wb") as out:
        code = subprocess.call(command, stdout=out, stderr=subprocess.STDOUT)
    with open(statusfile + ".new", "w") as status:
        status.write("%d\n" % (128 - code if code < 0 else code))
    os.rename(statusfile + ".new", statusfile)
    return 0


def main():
    if sys.argv[1] == "--wait":
        return wait_for_command(sys.argv[2], sys.argv[3], sys.argv[4:])
    watched, size, output, command = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    statusfile = output + ".status"
    # A status left by an earlier command would be taken for this one's
    # at once, while this one still runs.
    for stale in (statusfile, statusfile + ".new"):
        if os.path.exists(stale):
            os.remove(stale)
    shell, terminal = pty.fork()
    if shell == 0:
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    line = " ".join(shlex.quote(word) for word in
                    [sys.executable, os.path.abspath(__file__), "--wait", statusfile, output] + command)
    os.write(terminal, (line + "\n").encode())
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        # The shell's echo and prompts are read, so that it never waits on a full terminal.
        if select.select([terminal], [], [], 0.05)[0]:
            try:
                os.read(terminal, 4096)
            except OSError:
                break
        if os.path.exists(watched) and os.path.getsize(watched) >= size:
            break
    else:
        print("the command never wrote %d bytes to %s" % (size, watched), file=sys.stderr)
        return 1
    os.close(terminal)  # the terminal window closed
    while time.monotonic() < end:
        if os.path.exists(statusfile):
            print(open(statusfile).read().strip())
            os.waitpid(shell, 0)
            return 0
        time.sleep(0.01)
    print("the command did not end after its terminal closed", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
