#!/usr/bin/env bash
# The key that gives the console's input box the keyboard focus (Tab) must
# not type into it: the first line typed afterwards has to reach the console
# as typed. A click into the box gives it the focus too, also the click
# that brings the window back to the front. Three starts of the program, on
# the display of the caller (with-display):
#   1. Tab, "k exit", Return: the program ends with status 0;
#   2. Tab, "k flush", Return: the console's history empties (the lines of
#      the start-up script and their replies go, the echo of "k flush" too);
#   3. once the history shows text, the window loses the keyboard focus and
#      gets it back with a click under the history's horizontal scroll bar,
#      where the greeting asks for it ("Click under this text to begin");
#      then "k exit", Return: the program ends with status 0.
#   check_focus_key.sh PROGRAM STATS_SCRIPT
set -euo pipefail
program="$1"
stats="$2"
source "$(dirname "${BASH_SOURCE[0]}")/window_program.sh"
window_program_prepare
# Lines with replies, so that the history holds text before the flush.
printf 'probe\nk help\n' > "$work/start.ksf"

wait_for_history() {  # $1: what comes next
  ink=0
  for _ in $(seq 100); do
    ink="$(history_ink)"
    [ "$ink" -ge 500 ] && break
    sleep 0.2
  done
  [ "$ink" -ge 500 ] || fail "no text in the console's history before $1 ($ink pixels)"
}

# 1. Tab, then "k exit".
window_program_start "$program" start.ksf
xdotool key Tab
sleep 0.3
typeline "k exit"
wait_for_exit 0 "'k exit'"

# 2. Tab, then "k flush": wait for the history's text first.
window_program_start "$program" start.ksf
wait_for_history "the flush"
xdotool key Tab
sleep 0.3
flush_history
typeline "k exit"
wait_for_exit 0 "'k flush' and 'k exit'"

# 3. A click into the input box that also gives the window the focus back:
# the focus change and the click come together, as when a person clicks
# into a window behind another one.
window_program_start "$program" start.ksf
wait_for_history "the click"
root="$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')"
[ -n "$root" ] || fail "cannot find the root window"
xdotool windowfocus --sync "$root"
xdotool windowfocus "$window" mousemove $((wx + 100)) $((wy + 720)) click 1
typeline "k exit"
wait_for_exit 0 "the click that gave the window the focus back, and 'k exit'"

echo "$(basename "$program"): Tab and a click gave the focus, and Tab typed nothing"
