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

cp "$description" "$work/run.txt"
printf 'start run.txt\n' > "$work/typed.ksf"
(cd "$work" && exec "$program" typed.ksf) >"$work/program.log" 2>&1 &
pid=$!

shot() {  # saves the screen as $work/$1.ppm
  xwd -root -silent > "$work/shot.xwd" && xwdtopnm "$work/shot.xwd" 2>/dev/null | pnmdepth 255 > "$work/$1.ppm" 2>/dev/null
}
region() {  # colours, not white and dark pixels of a window region (x y width height) of a screenshot
  python3 "$stats" "$work/$1.ppm" $((wx + $2)) $((wy + $3)) "$4" "$5" || fail "cannot read the screenshot"
}

# The window is 1024 x 768 (kstart.kcf); the console panel is its left 300
# pixels, the picture starts right of it.
window=""
for _ in $(seq 100); do
  window="$(xdotool search --name '^Orvane' 2>/dev/null | head -1)" && [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window opened"
  sleep 0.2
done
[ -n "$window" ] || fail "no program window"
eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/win_/')"
wx="$win_X"
wy="$win_Y"
# The mouse stays over the console, which would slide out otherwise.
xdotool mousemove $((wx + 100)) $((wy + 700))

# Wait for the live picture: many colours right of the console.
picture=""
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the run"
  shot live
  stats_live="$(region live 310 0 700 760)"
  read -r colours _ _ _ <<<"$stats_live"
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
for _ in $(seq 50); do [ -s "$work/simulation_typed.dmp" ] && break; sleep 0.2; done
[ -s "$work/simulation_typed.dmp" ] || fail "the typed saveDUMP wrote no dump"

shot typed
stats_picture="$(region typed 310 0 700 760)"
read -r colours _ _ _ <<<"$stats_picture"
[ "$colours" -ge 20 ] || fail "the picture is gone after the typed lines (colours: $colours)"
stats_console="$(region typed 0 0 300 768)"
read -r _ _ dark _ <<<"$stats_console"
if [ "$consoletext" = console-text ]; then
  [ "$dark" -ge 200 ] || fail "no console text in the screenshot (dark pixels: $dark)"
fi

# The material overlay, opaque, covers the picture with the one material's
# colour (the grid's edge and the source line are marked too, and smoothing
# blends their borders); switched off, the live picture shows again.
typeline "materialgraph on 255"
shot overlay
read -r _ notwhite _ topcount <<<"$(region overlay 310 0 700 760)"
[ "$notwhite" -ge 100000 ] && [ $((topcount * 10)) -ge $((notwhite * 8)) ] \
  || fail "the opaque material overlay does not cover the picture (most frequent colour: $topcount of $notwhite pixels)"
typeline "materialgraph off"
shot nooverlay
read -r colours _ _ _ <<<"$(region nooverlay 310 0 700 760)"
[ "$colours" -ge 20 ] || fail "no live picture after the overlay was switched off (colours: $colours)"

typeline "closefinished on"
typeline "stop"
status=0
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after the typed stop with closefinished on"
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "the program exited $status"
echo "$(basename "$program"): typed lines ran; picture colours $colours, console text pixels $dark"
