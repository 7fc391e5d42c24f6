#!/usr/bin/env bash
# A run holds its output base even where its lock file cannot be written:
# a folder in the lock's place, or a lock file another user left behind in
# a shared folder, is locked by reading it, so that a second run with the
# same base refuses to start (status 3) and writes nothing, and such a lock
# file is left in place. Where no lock can be had at all (a symbolic link in
# the lock's place) no run starts: it names the lock file and the reason,
# exits with status 3 and writes nothing.
#   check_lock_places.sh RUNNER EXAMPLE
set -euo pipefail
runner="$1"
example="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
chmod 755 "$work"

# A run that goes on until it is killed, and a short one with the same base.
sed 's/^ntimesteps .*/ntimesteps 100000000/' "$example" >"$work/long.txt"
echo 'measure centre mean 1 4;4;0 10;0;0' >>"$work/long.txt"
sed 's/^ntimesteps .*/ntimesteps 20/' "$example" >"$work/short.txt"
echo 'measure other mean 1 4;4;0 10;0;0' >>"$work/short.txt"

# Starts the long run in the current folder (as "$@" before the runner, when
# given) and waits until it measures.
start_first() {
  cp "$work/long.txt" long.txt
  "$@" "$runner" long.txt >first.out 2>&1 &
  first=$!
  for _ in $(seq 1200); do
    [ -s simulation_centre.txt ] && break
    kill -0 "$first" 2>/dev/null || break
    sleep 0.05
  done
  [ -s simulation_centre.txt ] || fail "$(pwd): the first run wrote no measurement: '$(cat first.out)'"
}

end_first() {
  kill -9 "$first"
  wait "$first" 2>/dev/null || true
}

# The short run beside the long one is refused and writes nothing.
expect_refused_beside_first() {
  local log status=0 out
  cp "$work/short.txt" short.txt
  log="$(cat compilation_log.txt)"
  out="$("$@" "$runner" short.txt 2>&1)" || status=$?
  [ "$status" = 3 ] || fail "$(pwd): the second run exited $status: '$out'"
  [ "$out" = 'Unable to start file short.txt : its output base "simulation" is in use by another run (simulation.lock is held) : nothing was written' ] ||
    fail "$(pwd): the second run said '$out'"
  [ ! -e simulation_other.txt ] || fail "$(pwd): the refused run wrote its measurement file"
  [ "$(cat compilation_log.txt)" = "$log" ] || fail "$(pwd): the refused run replaced the first run's log"
  kill -0 "$first" 2>/dev/null || fail "$(pwd): the first run ended: '$(cat first.out)'"
}

# The short run, once the long one is gone, runs to its end.
expect_runs() {
  local status=0 out
  out="$("$@" "$runner" short.txt 2>&1)" || status=$?
  [ "$status" = 0 ] || fail "$(pwd): a run after the first was killed exited $status: '$out'"
  [ -s simulation_other.txt ] || fail "$(pwd): the run after the first was killed wrote nothing"
}

# A folder in the lock's place is locked as it is, and stays.
mkdir "$work/folder" && cd "$work/folder"
mkdir simulation.lock
start_first
expect_refused_beside_first
end_first
expect_runs
[ -d simulation.lock ] || fail "a folder in the lock's place was removed"

# A symbolic link in the lock's place (to nothing, or to a file) would lock
# whatever it names: no run starts there, and what it names is left alone.
for link in nothing target; do
  mkdir "$work/link-$link" && cd "$work/link-$link"
  echo kept >target
  ln -s "$link" simulation.lock
  cp "$work/short.txt" short.txt
  status=0
  out="$("$runner" short.txt 2>&1)" || status=$?
  [ "$status" = 3 ] || fail "a run with a link to $link in its lock's place exited $status: '$out'"
  [ "$out" = 'Unable to start file short.txt : its output base "simulation" cannot be locked (simulation.lock : Too many levels of symbolic links) : nothing was written' ] ||
    fail "a run with a link to $link in its lock's place said '$out'"
  [ "$(ls)" = "$(printf 'short.txt\nsimulation.lock\ntarget')" ] || fail "a run that did not start wrote files: $(ls | tr '\n' ' ')"
  [ "$(cat target)" = kept ] && [ -L simulation.lock ] || fail "the link in the lock's place or what it names was changed"
done

# Another user's runs: permissions stop their opens (they do not stop root's).
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if ! "${as_nobody[@]}" true 2>/dev/null; then
  echo "skipped: the runs of another user (setpriv cannot run a program as nobody here)"
  echo "lock place checks passed"
  exit 0
fi
# The runner where that user can run it.
mkdir "$work/bin"
cp "$runner" "$work/bin/"
runner="$work/bin/$(basename "$runner")"

# A shared folder where a killed run of another user left its lock file,
# which this user can read but not write, nor remove.
mkdir -m 1777 "$work/shared" && cd "$work/shared"
start_first
end_first
find . -mindepth 1 ! -name simulation.lock -delete
start_first "${as_nobody[@]}"
expect_refused_beside_first "${as_nobody[@]}"
end_first
expect_runs "${as_nobody[@]}"
[ -f simulation.lock ] || fail "the other user's lock file was removed"

echo "lock place checks passed"
