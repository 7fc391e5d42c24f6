#!/usr/bin/env bash
# A run that does not start leaves the results of the run before as they
# were: a description that does not compile, more measurement files than
# the process may open, address-space limits too small for its worker
# threads or its fields, a grid larger than the memory it may take. Only
# the compilation log is rewritten. A grid that cannot fit is refused at once,
# naming the limit, before any material map is written.
#   check_kept_outputs.sh RUNNER
set -euo pipefail
runner="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
cd "$work"

planes=3
case "$(basename "$runner")" in *2d*) planes=1 ;; esac
cat >run.txt <<EOF
\$\$parameters
nnodesx 24
nnodesy 20
nnodesz $planes
pitch 1e-3
ntimesteps 60
\$\$materials
material air 1 0 1 0
\$\$geometry
parallelogram air
\$\$limits
\$\$sources
make wave 1;0;0 0;1;0 3e11 1e11
put wave 4;2;0 0;16;0
\$\$measurements
measure centre mean 1 12;10;0
measure row dump 5 0;10;0 23;0;0
measure whole binary_dump 10 0;0;0 23;0;0 0;19;0
measure field image_EField 60 0;0;0
EOF
"$runner" run.txt >/dev/null 2>&1 || fail "the first run exited $?"
for f in simulation_centre.txt simulation_row.txt simulation_whole.txt simulation_materials_0.bmp field60.bmp; do
  [ -s "$f" ] || fail "the first run wrote no $f"
done
# Every file in the folder, one a line.
files() { find . -maxdepth 1 -mindepth 1 -printf '%f\n' | sort; }
results="$(files | grep -v -x -e compilation_log.txt -e run.txt)"
mkdir kept
# shellcheck disable=SC2086
cp -p $results kept/

# Every result is as the first run left it, and no file is left behind
# (a measurement whose file did not exist, a material map).
same_results() {
  local what="$1"
  for f in $results; do
    cmp -s "$f" "kept/$f" || fail "$what: $f changed ($(stat -c %s "$f") bytes, was $(stat -c %s "kept/$f"))"
  done
  local extra
  # shellcheck disable=SC2046,SC2086
  extra="$(files | grep -v -x -e kept -e compilation_log.txt -e run.txt -e bad.txt -e many.txt -e big.txt \
    -e out.txt -e err.txt $(printf -- '-e %s ' $results) || true)"
  [ -z "$extra" ] || fail "$what: files left behind: $(echo "$extra" | tr '\n' ' ')"
}

# A mistake on the last line of the description.
cp run.txt bad.txt
echo "measure added mean 1 5;5;0" >>bad.txt
echo "measure late mean 0 10;10;0" >>bad.txt
status=0
"$runner" bad.txt >out.txt 2>err.txt || status=$?
[ "$status" = 1 ] || fail "a description that does not compile exited $status"
grep -q 'measurement "late" has period 0' compilation_log.txt || fail "the log does not name the mistake"
same_results "a description that does not compile"

# More measurement files than the process may open: the file that cannot be
# opened is named with the reason.
cp run.txt many.txt
for i in $(seq 1 40); do echo "measure m$i mean 1 $((i % 20 + 2));10;0"; done >>many.txt
status=0
(ulimit -n 32; "$runner" many.txt >out.txt 2>err.txt) || status=$?
[ "$status" = 1 ] || fail "a run with too many files exited $status"
grep -q '^error : unable to open file "simulation_m[0-9]*.txt" for measurement "m[0-9]*" : Too many open files' \
  compilation_log.txt || fail "the log does not say why the file could not be opened: $(grep error compilation_log.txt)"
grep -q 'Too many open files' err.txt || fail "standard error does not give the reason: $(cat err.txt)"
same_results "too many open files"

# Address-space limits (ulimit -v) from far too little to enough, every
# 2 MB: each run finishes, or is refused with the results as they were. A
# run takes its worker threads' stacks and its fields after it compiled,
# and before it empties its outputs: some limits refuse it there, and the
# scan must meet one such refusal.
if [ -n "${ORVANE_SANITIZED:-}" ]; then
  echo "the scan of address-space limits is left out: a sanitizer build cannot start under ulimit -v"
else
  late=0
  finished=""
  for limit in $(seq 16384 2048 1048576); do
    status=0
    # Threads' stacks of 8 MB, as most systems give them: each worker
    # thread refused is a band of limits several steps wide.
    (ulimit -S -s 8192 2>/dev/null || true; ulimit -v "$limit"; exec "$runner" run.txt) >out.txt 2>err.txt ||
      status=$?
    if grep -qx "Simulation finished" out.txt; then finished=$limit; break; fi
    # An end for want of memory (status 32) may leave its lock files (empty,
    # or one line naming the base), which the next run takes as its own.
    if [ "$status" = 32 ]; then
      for lock in *.lock; do
        if [ -f "$lock" ] && [ "$(wc -l <"$lock")" -le 1 ]; then rm "$lock"; fi
      done
    fi
    same_results "refused under ulimit -v $limit (status $status: $(grep -h . out.txt err.txt | tail -n 1))"
    grep -q -e "worker threads" -e "E and H planes" out.txt && late=$((late + 1))
  done
  [ -n "$finished" ] || fail "the run did not finish under a limit of 1 GB"
  [ "$late" -gt 0 ] || fail "no limit under $finished kB refused the run after its compilation"
  echo "limits from 16384 kB: the run finished from $finished kB; $late refusal(s) after the compilation kept the results"
fi

# A grid larger than the address space it may take (ulimit -v): refused by
# the compilation, with the figures and the limit, before any map is made.
# 3D only: a run of the 3D runner would otherwise fill its nodes and write
# hundreds of material maps before its fields failed.
if [ "$planes" = 3 ] && [ -n "${ORVANE_SANITIZED:-}" ]; then
  echo "the address-space limit case is left out: a sanitizer build cannot start under ulimit -v"
elif [ "$planes" = 3 ]; then
  # 983 MB of nodes and fields, 393 MB of them nodes.
  sed -e 's/^nnodesx .*/nnodesx 64/' -e 's/^nnodesy .*/nnodesy 64/' -e 's/^nnodesz .*/nnodesz 6000/' \
    run.txt >big.txt
  status=0
  (ulimit -v 700000; "$runner" big.txt >out.txt 2>err.txt) || status=$?
  [ "$status" = 3 ] || fail "a grid beyond the address-space limit exited $status: $(cat out.txt err.txt)"
  expected='^error : the grid of 64 x 64 x 6000 nodes needs 983040000 bytes (0.983 GB) for its nodes and '
  expected+='fields, more than the [0-9]* bytes (0.[0-9]* GB) of memory available, which is the room left '
  expected+='under the address-space limit (ulimit -v)$'
  grep -q "$expected" compilation_log.txt || fail "the log does not give the figures: $(grep error compilation_log.txt)"
  grep -q 'ulimit -v' out.txt err.txt || fail "the status does not name the limit: $(cat out.txt err.txt)"
  grep -q 'unknown' compilation_log.txt && fail "the log names an unknown cause"
  same_results "a grid beyond the address-space limit"
fi

echo "kept outputs checks passed"
