#!/usr/bin/env bash
# What a program in its window says of mistakes, on the display of the caller
# (with-display):
#   1. a mistyped command gets a reply: after "k flush", the typed line
#      "strat run.txt" leaves its echo and two reply lines in the console's
#      history, where the known "graphics on" leaves its echo and one short
#      reply ("acknowledged");
#   2. a start-up script that starts a missing description with
#      closefinished on ends the program with exit status 2 (a run of the
#      session did not compile);
#   3. "closefinished yes" after "closefinished on" changes nothing: the
#      program still ends after its run, with status 0;
#   4. a run whose fields become infinite (a negative conductivity) ends
#      the program with status 8 (a run ended early), not as finished.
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

# A glass slab in a plane wave's way, of the glass conductivity $1.
slab() {
  cat <<EOF
\$\$parameters
nnodesx 20
nnodesy 200
xpitch 1e-3
ypitch 1e-3
finaltime 1.5e-9
output r
\$\$materials
material air 1 0 1 0 ffffff
material glass 4 $1 1 0 3050c0
\$\$geometry
parallelogram air
parallelogram glass 0;140;0 19;0;0 0;59;0
\$\$limits
PML 1 1 16
PML_direction y
periodic_direction x
\$\$sources
make wave 0;1;0 0;0;1 0 2.5e10
put wave 0;40;0 19;0;0
\$\$measurements
measure probe mean 1 10;80;0
EOF
}

# 3. A word a switch does not take.
slab 0 > "$work/slab.txt"
printf 'closefinished on\nclosefinished yes\nstart slab.txt\n' > "$work/yes.ksf"
window_program_start "$program" yes.ksf
wait_for_exit 0 "a finished run with closefinished on, then 'closefinished yes'"

# 4. Fields that grow to infinity.
slab -50 > "$work/gain.txt"
printf 'closefinished on\nstart gain.txt\n' > "$work/gain.ksf"
window_program_start "$program" gain.ksf
wait_for_exit 8 "a run whose fields became infinite, with closefinished on"
echo "$(basename "$program"): a mistyped command is answered, a failed compilation exits 2, a switch keeps its" \
  "value for a word it does not take, infinite fields exit 8"
