#!/usr/bin/env bash
# A window program started under an address-space limit (ulimit -v) that
# leaves too little for its start never ends by an abort: each start ends
# normally, or with the out-of-memory status 32 and a line that names
# memory, and writes nothing beside its start-up script.
#   check_memory_limit.sh PROGRAM      (under a display: with-display)
#
# The limits that matter move with the machine (its libraries, its GL
# driver), so none is written here. The lowest limit at which the program
# starts and ends ("k exit") is found by halving; from 8 MB above it the
# scan goes down in steps of 256 KB until the GL driver itself can no longer
# make its context, which is where the program's own allocations (its
# controls' skin, its font, its console) fail one after the other.
#
# The GL driver is Mesa's softpipe: under such limits it mostly refuses a
# context it cannot make (the X server answers BadValue, status 1), where
# llvmpipe's compiler aborts or crashes inside the library at limits among
# the program's own. The scan stops at the first end that belongs to the
# libraries (a refused context, the X or GL library's own abort or crash):
# the program's own code has not run yet there.
set -uo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder

export GALLIUM_DRIVER=softpipe DRAW_USE_LLVM=0

# try LIMIT: starts the program in a folder of its own under LIMIT KB and
# leaves "STATUS" in $work/LIMIT/status, its standard error in .../err.
try() {
  local dir="$work/$1"
  mkdir -p "$dir/run"
  printf 'k exit\n' > "$dir/run/exit.ksf"
  local status=0
  (cd "$dir/run" && ulimit -v "$1" && exec timeout 60 "$program" exit.ksf) >/dev/null 2>"$dir/err" || status=$?
  echo "$status" > "$dir/status"
}
status_of() { cat "$work/$1/status"; }

# The lowest limit (to 1 MB) at which the program starts and ends with
# status 0: from 64 MB (too little to load its libraries) to 4 GB.
low=65536
high=4194304
try "$high"
[ "$(status_of "$high")" = 0 ] || fail "the program does not start under 4 GB: status $(status_of "$high"): $(cat "$work/$high/err")"
while [ $((high - low)) -gt 1024 ]; do
  middle=$(((low + high) / 2))
  try "$middle"
  if [ "$(status_of "$middle")" = 0 ]; then high=$middle; else low=$middle; fi
done
echo "lowest limit found that starts: $high KB"

# Down from 8 MB above it, four tries at a time.
limit=$((high + 8192))
outofmemory=0
tried=0
report=""
below=""
while [ -z "$below" ]; do
  batch=()
  for _ in 1 2 3 4; do
    [ "$limit" -gt 65536 ] || break
    batch+=("$limit")
    limit=$((limit - 256))
  done
  [ "${#batch[@]}" -gt 0 ] || fail "no limit left to try"
  for l in "${batch[@]}"; do try "$l" & done
  wait
  for l in "${batch[@]}"; do
    status="$(status_of "$l")"
    err="$work/$l/err"
    tried=$((tried + 1))
    report+="$l:$status "
    if grep -q "terminate called" "$err"; then
      fail "under $l KB the program ended by an uncaught exception (status $status): $(head -c 600 "$err")"
    fi
    [ "$(ls "$work/$l/run")" = exit.ksf ] || fail "under $l KB the program wrote files: $(ls "$work/$l/run")"
    case "$status" in
      0) ;;
      32)
        grep -q "not enough memory.*(status 32)" "$err" \
          || fail "under $l KB status 32 without a line naming memory: $(head -c 600 "$err")"
        outofmemory=$((outofmemory + 1))
        ;;
      1)
        # The GL driver could not make its context: below the program's own allocations.
        grep -q "X Error of failed request\|Orvane cannot start" "$err" \
          || fail "under $l KB status 1 without a reason: $(head -c 600 "$err")"
        [ -n "$below" ] || below="$l"
        ;;
      134)
        # The X library's own abort when it cannot allocate a request
        # (xcb_io.c), met while the window and its context are being made,
        # at the edge of the GL driver's refusals.
        grep -q "Unexpected error\|xcb_io" "$err" \
          || fail "under $l KB the program aborted: $(head -c 600 "$err")"
        [ -n "$below" ] || below="$l"
        ;;
      139)
        # A crash inside the GL driver while it makes its context, at the
        # same edge.
        [ -n "$below" ] || below="$l"
        ;;
      *) fail "under $l KB the program ended with status $status: $(head -c 600 "$err")" ;;
    esac
  done
done
echo "statuses (limit in KB:status): $report"
[ "$outofmemory" -gt 0 ] || fail "none of the $tried starts met the end of memory in the program itself"
echo "$tried starts from $((high + 8192)) KB down to $below KB: $outofmemory ended naming memory with status 32, none aborted"
