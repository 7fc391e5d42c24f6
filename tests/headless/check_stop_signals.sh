#!/usr/bin/env bash
# However a user's signals end the runner, every file ends on its last whole
# record, and the exit status names the signal (128 + N). Each case is the
# real runner under the real condition, with every signal at the default a
# user's shell leaves it:
#   - its terminal closed under its shell (a pty): the kernel and the shell
#     each send SIGHUP;
#   - `timeout` told to end (SIGTERM, SIGHUP): it passes the signal on to
#     the runner, and then to its whole process group;
#   - SIGTERM twice, the second once the first was taken;
#   - a soft processor-time limit (ulimit -S -t): SIGXCPU, repeated by the
#     kernel every second;
#   - SIGUSR1;
# each a request to stop: the run stops between two steps ("Simulation
# stopped") and the runner ends by the first signal. And an end at once:
#   - SIGQUIT (Ctrl-\): no stop, every file cut back to its last whole record.
#   check_stop_signals.sh RUNNER
set -euo pipefail
runner="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
pid=""
cleanup() {
  local status=$?
  if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  [ -f out.txt ] && sed 's/^/  runner: /' out.txt >&2
  exit 1
}

# A run that goes on until it is ended: a mean every step (text lines) and a
# dump of 21 points every third step (508-byte records).
cat >long.txt <<'EOF'
$$parameters
nnodesx 60
nnodesy 60
nnodesz 1
pitch 1e-3
ntimesteps 400000
output long
$$materials
material air 1 0 1 0 ffffff
$$geometry
parallelogram air
$$limits
PML 1 1 8
PML_direction x
PML_direction y
$$sources
make wave 1;0;0 0;1;0 3e11 1e11
put wave 15;10;0 0;40;0
$$measurements
measure pt mean 1 40;30;0
measure bl binary_dump 3 10;30;0 20;0;0
EOF
record=508
# Enough written that stdio has flushed both files several times.
await_size=20000

fresh() { rm -f long_pt.txt long_bl.txt out.txt long.lock compilation_log.txt; }

# Starts the runner in the background (pid in $pid), optionally under a
# soft processor-time limit; job control keeps SIGINT and SIGQUIT at their
# defaults for it, as in a terminal.
launch() {
  local cpu="${1:-}"
  shift $(($# > 0 ? 1 : 0))
  fresh
  set -m
  (if [ -n "$cpu" ]; then ulimit -S -t "$cpu"; fi; exec "$@" "$runner" long.txt) >out.txt 2>&1 &
  pid=$!
  set +m
}

await_stepping() {
  for _ in $(seq 6000); do
    [ -f long_pt.txt ] && [ "$(stat -c %s long_pt.txt)" -ge "$await_size" ] && return
    kill -0 "$pid" 2>/dev/null || fail "$1: the runner ended before its run wrote its measurements"
    sleep 0.05
  done
  fail "$1: the run wrote no measurement"
}

# Waits (five minutes at most) for the runner to end; its status in $status.
await_end() {
  for _ in $(seq 3000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1: the runner did not end"
  status=0
  wait "$pid" 2>/dev/null || status=$?
  pid=""
}

source "$here/../support/whole_files.sh"
files_whole() {
  local what="$1" why
  why="$(whole_lines long_pt.txt 7)" || fail "$what: $why"
  why="$(whole_records long_bl.txt "$record")" || fail "$what: $why"
}

# The run stopped between two steps and the runner ended by SIGNAL.
stopped_by() {
  local signal="$1" what="$2"
  [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "$what: the runner exited $status, not by SIG$signal"
  grep -q "Simulation stopped" out.txt || fail "$what: the run was not stopped between two steps"
  files_whole "$what"
  [ ! -e long.lock ] || fail "$what: the run left its lock file"
}


# A closed terminal, and `timeout` passing a signal on (to the runner, then
# to its group). The two signals of such a burst merge into one when the
# second comes before the runner took the first, so each is tried a few
# times; the case below sends the second only once the first was taken.
for try in 1 2 3; do
  fresh
  status="$(python3 "$here/closed_terminal.py" long_pt.txt "$await_size" out.txt "$runner" long.txt)" ||
    fail "a closed terminal: the runner could not be run in a terminal"
  stopped_by HUP "a closed terminal (try $try)"
done
for signal in TERM HUP TERM HUP; do
  launch "" timeout 600
  await_stepping "timeout given SIG$signal"
  kill -s "$signal" "$pid"
  await_end "timeout given SIG$signal"
  stopped_by "$signal" "timeout given SIG$signal"
done

# Two signals back to back.
launch
await_stepping "two SIGTERMs"
python3 "$here/send_twice.py" "$pid" TERM
await_end "two SIGTERMs"
stopped_by TERM "two SIGTERMs"

# A soft processor-time limit.
launch 2
await_end "a processor-time limit"
stopped_by XCPU "a processor-time limit"

launch
await_stepping "SIGUSR1"
kill -s USR1 "$pid"
await_end "SIGUSR1"
stopped_by USR1 "SIGUSR1"

# Ctrl-\: an end at once, the files cut back to whole records. No core file.
ulimit -c 0
launch
await_stepping "SIGQUIT"
kill -s QUIT "$pid"
await_end "SIGQUIT"
[ "$status" = $((128 + $(kill -l QUIT))) ] || fail "SIGQUIT: the runner exited $status"
grep -q "ended at once" out.txt || fail "SIGQUIT: the runner did not say it ended at once"
files_whole "SIGQUIT"

echo "whole files and the signal's status after a closed terminal, timeout, two SIGTERMs, SIGXCPU, SIGUSR1 and SIGQUIT"
