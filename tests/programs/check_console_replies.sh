#!/usr/bin/env bash
# What a program in its window says of mistakes, on the display of the caller
# (with-display):
#   1. a mistyped command gets a reply: after "k flush", the typed line
#      "strat run.txt" leaves its echo and two reply lines in the console's
#      history, where the known "graphics on" leaves its echo alone;
#   2. a start-up script that starts a missing description with
#      closefinished on ends the program with exit status 2 (a run of the
#      session did not compile).
#   check_console_replies.sh PROGRAM STATS_SCRIPT
set -euo pipefail
program="$1"
stats="$2"
source "$(dirname "${BASH_SOURCE[0]}")/window_program.sh"
window_program_prepare
printf 'graphics on\n' > "$work/start.ksf"

# The history's ink once it has settled after a line: the same in two
# screenshots in a row, and not zero.
settled_ink() {
  local last=-1 ink=0
  for _ in $(seq 100); do
    ink="$(history_ink)"
    [ "$ink" != 0 ] && [ "$ink" = "$last" ] && { echo "$ink"; return; }
    last="$ink"
    sleep 0.3
  done
  fail "the console's history did not settle after a typed line ($ink pixels)"
}

# 1. A known line, then a mistyped one of about the same length.
window_program_start "$program" start.ksf
xdotool key Tab
sleep 0.3
flush_history
typeline "graphics on"
known="$(settled_ink)"
flush_history
typeline "strat run.txt"
unknown="$(settled_ink)"
[ "$unknown" -ge $((3 * known)) ] ||
  fail "no reply to the mistyped 'strat run.txt' ($unknown pixels, against $known for the echo of 'graphics on')"
typeline "k exit"
wait_for_exit 0 "'k exit' with no run"

# 2. A run that does not compile, with closefinished on.
printf 'closefinished on\nstart missing.txt\n' > "$work/missing.ksf"
window_program_start "$program" missing.ksf
wait_for_exit 2 "a failed compilation with closefinished on"
echo "$(basename "$program"): a mistyped command is answered, a failed compilation exits 2"
