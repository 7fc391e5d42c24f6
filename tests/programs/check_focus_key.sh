#!/usr/bin/env bash
# The key that gives the console's input box the keyboard focus (Tab) must
# not type into it: the first line typed afterwards has to reach the console
# as typed. Two starts of the program, on the display of the caller
# (with-display):
#   1. Tab, "k exit", Return: the program ends with status 0;
#   2. Tab, "k flush", Return: the console's history empties (the lines of
#      the start-up script and their replies go, the echo of "k flush" too).
#   check_focus_key.sh PROGRAM STATS_SCRIPT
set -euo pipefail
program="$1"
stats="$2"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }
for tool in xdotool xwd xwdtopnm pnmdepth python3; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (run scripts/setup)"
done
# Lines with replies, so that the history holds text before the flush.
printf 'probe\nk help\n' > "$work/start.ksf"

start_program() {
  (cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$program" start.ksf) \
    >"$work/program.log" 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 300); do
    window="$(xdotool search --name '^Orvane' 2>/dev/null | head -1)" && [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window opened"
    sleep 0.2
  done
  [ -n "$window" ] || fail "no program window"
  eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/win_/')"
  # The mouse stays over the console, which would slide out otherwise.
  xdotool mousemove $((win_X + 100)) $((win_Y + 700))
}

# Pixels that are not white in the console's history, between its path line
# and its horizontal scroll bar (window pixels 0..270 x 70..645).
history_ink() {
  xwd -root -silent > "$work/shot.xwd" && xwdtopnm "$work/shot.xwd" 2>/dev/null | pnmdepth 255 > "$work/shot.ppm" 2>/dev/null
  local notwhite
  read -r _ notwhite _ _ <<<"$(python3 "$stats" "$work/shot.ppm" "$win_X" $((win_Y + 70)) 270 575)" \
    || fail "cannot read the screenshot"
  echo "$notwhite"
}

wait_for_exit() {  # $1: what was typed
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after Tab and '$1'"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || fail "the program exited $status after '$1'"
}

typeline() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# 1. Tab, then "k exit".
start_program
xdotool key Tab
sleep 0.3
typeline "k exit"
wait_for_exit "k exit"

# 2. Tab, then "k flush": wait for the history's text first.
start_program
ink=0
for _ in $(seq 100); do
  ink="$(history_ink)"
  [ "$ink" -ge 500 ] && break
  sleep 0.2
done
[ "$ink" -ge 500 ] || fail "no text in the console's history before the flush ($ink pixels)"
xdotool key Tab
sleep 0.3
typeline "k flush"
for _ in $(seq 100); do
  ink="$(history_ink)"
  [ "$ink" = 0 ] && break
  sleep 0.2
done
[ "$ink" = 0 ] || fail "the history kept text after Tab and 'k flush' ($ink pixels)"
typeline "k exit"
wait_for_exit "k flush, k exit"
echo "$(basename "$program"): Tab gave the focus and typed nothing"
