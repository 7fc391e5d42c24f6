# The start shared by the tests that drive a program in its window with real
# key events (sourced, under "set -euo pipefail"), on the display of the
# caller (with-display).
#   window_program_prepare
#       makes $work (removed at exit, the program killed if still running),
#       defines fail, and checks the screenshot tools
#   window_program_start PROGRAM SCRIPT
#       starts PROGRAM in $work on the start-up script SCRIPT (in $work),
#       sets $pid, waits for its window and sets $window to its id and $wx,
#       $wy to its corner; the mouse is left over the console, which would
#       slide out otherwise
#   window_shot NAME
#       saves the screen as $work/NAME.ppm
#   typeline TEXT
#       types TEXT and Return into the window with the keyboard focus
#   history_ink
#       prints the number of pixels that are not white in the console's
#       history, between its path line and its horizontal scroll bar (window
#       pixels 0..270 x 70..645), by the statistics script $stats
#   flush_history
#       types "k flush" and waits for the console's history to empty (again
#       when a late status text came in meanwhile)
#   wait_for_exit STATUS WHAT
#       waits (two minutes at most) for the program to end with STATUS;
#       WHAT, what made it end, is named when it does not

window_program_prepare() {
  work="$(mktemp -d)"
  pid=""
  trap 'if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
  local tool
  for tool in xdotool xwd xwininfo xwdtopnm pnmdepth python3; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (run scripts/setup)"
  done
}

fail() { echo "FAIL: $*" >&2; [ -f "$work/program.log" ] && cat "$work/program.log" >&2; exit 1; }

window_program_start() {
  local program="$1" script="$2"
  window=""
  # No leak checks under the sanitizers (see check_program.sh): the focus and
  # SDL's text input make the unnamed X and D-Bus blocks likely. Every other
  # sanitizer check stays on.
  (cd "$work" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$program" "$script") \
    >"$work/program.log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    window="$(xdotool search --name '^Orvane' 2>/dev/null | head -1)" && [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window opened"
    sleep 0.2
  done
  [ -n "$window" ] || fail "no program window"
  eval "$(xdotool getwindowgeometry --shell "$window" | sed 's/^/win_/')"
  wx="$win_X"
  wy="$win_Y"
  xdotool mousemove $((wx + 100)) $((wy + 700))
}

window_shot() {
  xwd -root -silent > "$work/shot.xwd" && xwdtopnm "$work/shot.xwd" 2>/dev/null | pnmdepth 255 > "$work/$1.ppm" 2>/dev/null
}

typeline() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}

history_ink() {
  window_shot shot
  local notwhite
  read -r _ notwhite _ _ <<<"$(python3 "$stats" "$work/shot.ppm" "$wx" $((wy + 70)) 270 575)" \
    || fail "cannot read the screenshot"
  echo "$notwhite"
}

flush_history() {
  # A status text posted before the flush may reach the history after it
  # on a busy machine (the window prints them at its next update): such a
  # history is flushed again, three times at most.
  local ink=1 round
  for round in 1 2 3; do
    typeline "k flush"
    for _ in $(seq 40); do
      ink="$(history_ink)"
      [ "$ink" = 0 ] && return
      sleep 0.2
    done
  done
  fail "the history kept text after 'k flush' ($ink pixels)"
}

wait_for_exit() {
  local expected="$1" what="$2" status=0
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after $what"
  wait "$pid" || status=$?
  pid=""
  [ "$status" = "$expected" ] || fail "the program exited $status after $what, not $expected"
}
