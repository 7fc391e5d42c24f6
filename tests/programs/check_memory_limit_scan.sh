#!/usr/bin/env bash
# A program under an address-space limit (ulimit -v) near what its run needs
# keeps the last results. At every limit of a scan the run either completes
# as it does without a limit, or it is refused before its outputs are
# emptied: the reason named on standard error ("Orvane: " and the text:
# not enough memory, or the driver's out-of-memory answer), exit status 8,
# and every file of the run before as it was, byte for byte. An abort of
# the system's OpenGL library for want of memory ("LLVM ERROR") is not the
# program's: it is let pass, as long as the last results are as they were.
#
# Where a resource of the run (its fields, its worker threads, the device's
# memory, the GPU programs' 64 MB measurement buffer) is refused moves with
# the machine and with the processor count, so the scan is placed from the
# run's own peak of address space, measured first: from BELOW MB under that
# peak to 12 MB over it, every 6 MB. The program runs on two processors
# (taskset), which keeps the stand-in driver's threads, and so the peak,
# small and alike from one machine to another. Run under a display
# (with-display).
#   check_memory_limit_scan.sh PROGRAM EXAMPLE [BELOW]
# EXAMPLE (the README's 2D pulse) is run shortened, 300 steps with a frame
# every 100 and the energy every 30; the run before takes 200 steps, so
# that results left as they were cannot be taken for the same run written
# again. The 3D programs also need the step along z. BELOW defaults to 84,
# which covers the 64 MB measurement buffer and some room below it.
set -euo pipefail
program="$1"
example="$2"
below="${3:-84}"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
name="$(basename "$program")"
# Its own fail, which names the program.
fail() { echo "FAIL: $name: $*" >&2; exit 1; }

# The first two processors the test may run on (one when it has only one).
cpus="$(python3 -c 'import os; print(",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2]))')"

zpitch=()
case "$name" in *3d*) zpitch=(-e 's/^ypitch \(.*\)/ypitch \1\nzpitch \1/') ;; esac
shorten() {
  sed -e "s/^ntimesteps .*/ntimesteps $1/" -e 's/image_EEnergy 3200/image_EEnergy 100/' \
    -e 's/meansquare 320/meansquare 30/' "${zpitch[@]}" "$example"
}
mkdir "$work/run" "$work/peak" "$work/last" "$work/whole"
shorten 200 >"$work/run/pulse.txt"
printf 'closefinished on\nstart pulse.txt\n' >"$work/run/start.ksf"

# Every file of a folder but the description, the start-up script and the
# compilation log (which every start writes again), one a line.
results() { (cd "$1" && find . -maxdepth 1 -type f ! -name pulse.txt ! -name start.ksf ! -name compilation_log.txt \
  -printf '%f\n' | sort); }
same_files() {
  local folder="$1" expected="$2"
  diff <(results "$folder") <(results "$expected") >/dev/null || return 1
  local f
  for f in $(results "$expected"); do cmp -s "$folder/$f" "$expected/$f" || return 1; done
}
describe() { (cd "$1" && for f in $(results .); do printf '%s %s bytes; ' "$f" "$(stat -c %s "$f")"; done); }

# 1. The last results: a whole run of 200 steps.
status=0
(cd "$work/run" && exec taskset -c "$cpus" timeout 300 "$program" start.ksf) >"$work/first.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the run of 200 steps exited $status: $(cat "$work/first.log")"
[ "$(wc -l <"$work/run/pulse_behind.txt")" = 201 ] || fail "the run of 200 steps left $(describe "$work/run")"
for f in $(results "$work/run"); do cp -p "$work/run/$f" "$work/last/"; done

# 2. What the run of 300 steps writes without a limit.
shorten 300 >"$work/run/pulse.txt"
cp "$work/run/pulse.txt" "$work/run/start.ksf" "$work/whole/"
status=0
(cd "$work/whole" && exec taskset -c "$cpus" timeout 300 "$program" start.ksf) >"$work/whole.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the run of 300 steps exited $status: $(cat "$work/whole.log")"
[ "$(wc -l <"$work/whole/pulse_behind.txt")" = 301 ] || fail "the run of 300 steps left $(describe "$work/whole")"

# 3. Its peak of address space: the same run, without closefinished, read
# once it has measured its last step (it holds everything then), then ended.
cp "$work/run/pulse.txt" "$work/peak/"
printf 'start pulse.txt\n' >"$work/peak/start.ksf"
(cd "$work/peak" && exec taskset -c "$cpus" "$program" start.ksf) >"$work/peak.log" 2>&1 &
pid=$!
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
for _ in $(seq 3000); do
  [ "$(lines "$work/peak/pulse_behind.txt")" -ge 301 ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its run did: $(cat "$work/peak.log")"
  sleep 0.1
done
[ "$(lines "$work/peak/pulse_behind.txt")" -ge 301 ] || fail "the run of 300 steps did not end in 300 s"
peak="$(awk '/^VmPeak:/ { print $2 }' "/proc/$pid/status")"
kill "$pid"
wait "$pid" 2>/dev/null || true
[ -n "$peak" ] || fail "no VmPeak for the run"

# 4. The scan: before each start the folder holds the last results again.
completed=0
refused=0
glaborted=0
for limit in $(seq $((peak - below * 1024)) $((6 * 1024)) $((peak + 12 * 1024))); do
  what="under ulimit -v $limit (the run's peak $peak kB, on processors $cpus)"
  for f in $(results "$work/run"); do rm "$work/run/$f"; done
  for f in $(results "$work/last"); do cp -p "$work/last/$f" "$work/run/"; done
  status=0
  (cd "$work/run" && ulimit -v "$limit" && exec taskset -c "$cpus" timeout 120 "$program" start.ksf) >"$work/out.log" \
    2>"$work/err.log" || status=$?
  case "$status" in
    0)
      same_files "$work/run" "$work/whole" ||
        fail "$what: status 0, but the files differ from a whole run's: $(describe "$work/run")"
      completed=$((completed + 1))
      ;;
    8)
      grep -Eq '^Orvane: .*(not enough memory|CUDA_ERROR_OUT_OF_MEMORY)' "$work/err.log" ||
        fail "$what: status 8 without the reason on standard error: $(cat "$work/err.log")"
      same_files "$work/run" "$work/last" ||
        fail "$what: status 8 ($(head -n 1 "$work/err.log")), and the last results changed: $(describe "$work/run")"
      refused=$((refused + 1))
      ;;
    134)
      # The system's OpenGL library (Mesa's LLVM) aborts when it cannot map
      # the code it compiles: not the program's to answer, but it must not
      # have cost the last results either.
      grep -q '^LLVM ERROR' "$work/err.log" ||
        fail "$what: the program aborted: $(cat "$work/out.log" "$work/err.log"); files: $(describe "$work/run")"
      same_files "$work/run" "$work/last" ||
        fail "$what: the OpenGL library aborted, and the last results changed: $(describe "$work/run")"
      glaborted=$((glaborted + 1))
      ;;
    *)
      fail "$what: the program exited $status: $(cat "$work/out.log" "$work/err.log"); files: $(describe "$work/run")"
      ;;
  esac
  # A program that ends by itself takes its output lock away.
  [ "$status" = 134 ] || [ ! -e "$work/run/pulse.lock" ] || fail "$what: status $status, pulse.lock was left behind"
done
[ "$refused" -gt 0 ] || fail "no limit from $below MB under the run's peak ($peak kB) refused the run"
[ "$completed" -gt 0 ] || fail "no limit up to 12 MB over the run's peak ($peak kB) let the run complete"
glnote=""
[ "$glaborted" = 0 ] || glnote=", $glaborted ended by the OpenGL library's abort with the last results kept"
echo "$name: from $((peak - below * 1024)) to $((peak + 12 * 1024)) kB (peak $peak kB, processors $cpus)," \
  "$completed runs completed, $refused were refused keeping the last results$glnote"
