#!/usr/bin/env bash
# A program in its window with a live run, driven by real key events: the
# console takes the keyboard focus (Tab) and the lines typed into it pause
# the run, save a field dump, resume it, show and hide the material overlay
# and finally end the program. The screenshots taken meanwhile must show the
# field picture right of the console (and, when asked, the console's text). Runs on the display of the caller (with-display).
#   check_typed_keys.sh PROGRAM DESCRIPTION STATS_SCRIPT [console-text]
# With "console-text" the console's lines must show as text pixels too.
set -euo pipefail
program="$1"
description="$2"
stats="$3"
consoletext="${4:-}"
source "$(dirname "${BASH_SOURCE[0]}")/window_program.sh"
window_program_prepare
cp "$description" "$work/run.txt"
printf 'start run.txt\n' > "$work/typed.ksf"
shot() { window_shot "$1"; }
region() {  # statistics of a window region (x y width height) of a screenshot: see the stats script
  python3 "$stats" "$work/$1.ppm" $((wx + $2)) $((wy + $3)) "$4" "$5" || fail "cannot read the screenshot"
}
# The window is 1024 x 768 (kstart.kcf); the console panel is its left 300
# pixels, the picture starts right of it.
window_program_start "$program" typed.ksf

# Wait for the live picture: many colours right of the console.
picture=""
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the run"
  shot live
  stats_live="$(region live 310 0 700 760)"
  read -r colours _ _ <<<"$stats_live"
  if [ "$colours" -ge 20 ]; then picture=yes; break; fi
  sleep 0.2
done
[ -n "$picture" ] || fail "no field picture right of the console (colours: $colours)"

# The console's input box takes the focus with Tab; each line ends with Return.
typeline() {
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 0.8  # the model's update runs every half second
}
xdotool key Tab
sleep 0.3
typeline "pause"
typeline "saveDUMP typed"
typeline "resume"
for _ in $(seq 300); do [ -s "$work/simulation_typed.dmp" ] && break; sleep 0.2; done
[ -s "$work/simulation_typed.dmp" ] || fail "the typed saveDUMP wrote no dump"

shot typed
stats_picture="$(region typed 310 0 700 760)"
read -r colours _ _ <<<"$stats_picture"
[ "$colours" -ge 20 ] || fail "the picture is gone after the typed lines (colours: $colours)"
stats_console="$(region typed 0 0 300 768)"
read -r _ _ dark _ <<<"$stats_console"
if [ "$consoletext" = console-text ]; then
  [ "$dark" -ge 200 ] || fail "no console text in the screenshot (dark pixels: $dark)"
fi

# The material overlay, opaque, covers the picture with the one material's
# colour (in the middle plane: the outer planes of the 3D box are its
# boundary); switched off, the live picture shows again.
typeline "viewplane 1"
typeline "materialgraph on 255"
# A loaded machine may take a while to draw what was typed: each screen
# state is awaited (about a minute at most).
top=""
for _ in $(seq 60); do
  shot overlay
  read -r _ _ _ top <<<"$(region overlay 310 0 700 760)"
  [ "$top" = 30c050 ] && break
  sleep 0.5
done
[ "$top" = 30c050 ] || fail "the opaque material overlay does not cover the picture (most frequent colour $top)"
typeline "materialgraph off"
for _ in $(seq 60); do
  shot nooverlay
  read -r colours _ _ top <<<"$(region nooverlay 310 0 700 760)"
  [ "$colours" -ge 20 ] && [ "$top" != 30c050 ] && break
  sleep 0.5
done
[ "$colours" -ge 20 ] && [ "$top" != 30c050 ] \
  || fail "no live picture after the overlay was switched off (colours: $colours, most frequent $top)"

typeline "closefinished on"
typeline "stop"
status=0
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after the typed stop with closefinished on"
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "the program exited $status"
echo "$(basename "$program"): typed lines ran; picture colours $colours, console text pixels $dark"
