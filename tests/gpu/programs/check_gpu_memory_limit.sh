#!/usr/bin/env bash
# A GPU program under an address-space limit (ulimit -v) that leaves too
# little room for the stand-in driver's processors (its block threads and
# the fiber stacks of the draw kernels' blocks) keeps the last results: the
# run ends as a failed device call (status 8, the driver's out-of-memory
# answer named on standard error) before anything was emptied, and no
# output lock is left behind. Run under a display (with-display).
#   check_gpu_memory_limit.sh PROGRAM EXAMPLE
# EXAMPLE (the README's 2D pulse) is run shortened: 400 steps, a frame every
# 100; the 3D programs also need the step along z.
set -euo pipefail
program="$1"
example="$2"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
name="$(basename "$program")"
fail() { echo "FAIL: $name: $*" >&2; exit 1; }
command -v xdotool >/dev/null || fail "'xdotool' is missing (run scripts/setup)"

mkdir "$work/run" "$work/idle"
zpitch=()
case "$name" in *3d*) zpitch=(-e 's/^ypitch \(.*\)/ypitch \1\nzpitch \1/') ;; esac
sed -e 's/^ntimesteps .*/ntimesteps 400/' -e 's/image_EEnergy 3200/image_EEnergy 100/' "${zpitch[@]}" "$example" \
  >"$work/run/pulse.txt"
printf 'closefinished on\nstart pulse.txt\n' >"$work/run/start.ksf"
results=(pulse_behind.txt pulse_energy.txt)

# 1. The last results: a whole run.
status=0
(cd "$work/run" && timeout 300 "$program" start.ksf) >"$work/whole.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the whole run exited $status: $(cat "$work/whole.log")"
for file in "${results[@]}"; do [ -s "$work/run/$file" ] || fail "the whole run left $file empty"; done
(cd "$work/run" && md5sum "${results[@]}") >"$work/results.md5"

# 2. The most address space the program takes before its first run: its
# peak once its window is open, idle.
printf 'saveDUMP never\n' >"$work/idle/start.ksf"
(cd "$work/idle" && exec "$program" start.ksf) >"$work/idle.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 600); do
  window="$(xdotool search --name '^Orvane' 2>/dev/null | head -1)" && [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the idle program ended before its window opened: $(cat "$work/idle.log")"
  sleep 0.1
done
[ -n "$window" ] || fail "the idle program opened no window"
peak="$(awk '/^VmPeak:/ { print $2 }' "/proc/$pid/status")"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
[ -n "$peak" ] || fail "no VmPeak for the idle program"

# 3. The stand-in maps, for each processor the program may run on, the
# stacks of a draw block's 256 threads (256 KiB and a guard page each), and
# starts a thread per processor but one. Limits a quarter and a half of the
# stacks above the idle peak leave the program room to start, but not for
# them: each run must end with the named failure (a run that still had room
# would have to run as the whole run did).
stacks=$(($(nproc) * 256 * 260))
failed=0
for share in 4 2; do
  limit=$((peak + stacks / share))
  what="under ulimit -v $limit (idle peak $peak kB)"
  status=0
  (cd "$work/run" && ulimit -v "$limit" && exec timeout 120 "$program" start.ksf) >"$work/limited.log" 2>&1 ||
    status=$?
  case "$status" in
    8)
      grep -q "^Orvane: .* error 2, CUDA_ERROR_OUT_OF_MEMORY" "$work/limited.log" ||
        fail "$what: status 8 without the driver's out-of-memory answer: $(cat "$work/limited.log")"
      failed=$((failed + 1))
      ;;
    0) ;;
    *) fail "$what: the program exited $status: $(cat "$work/limited.log")" ;;
  esac
  (cd "$work/run" && md5sum --quiet -c "$work/results.md5") >/dev/null 2>&1 ||
    fail "$what: status $status, the last results changed: $(cd "$work/run" && ls -l "${results[@]}")"
  [ ! -e "$work/run/pulse.lock" ] || fail "$what: status $status, pulse.lock was left behind"
done
[ "$failed" -gt 0 ] || fail "no limit left too little room for the stand-in (idle peak $peak kB, $(nproc) processors)"
echo "$name: under limits of $((peak + stacks / 4)) and $((peak + stacks / 2)) kB the last results stay as they were ($failed named failures)"
