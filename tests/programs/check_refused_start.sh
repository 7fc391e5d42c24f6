#!/usr/bin/env bash
# A program that cannot start says why on standard error and exits at once
# with status 1: no hang, no crash, and nothing of its start-up script is
# run.
#   check_refused_start.sh PROGRAM no-configuration|no-display|font-missing|font-empty|font-damaged|font-cut
# no-configuration: its configuration file ("kstart.kcf") is missing beside it.
# no-display: no display can be opened (an X display nobody serves, no
# Wayland session). SDL would then put the window on its offscreen stand-in,
# where nobody can see it; the program must not run on there.
# font-*: its font ("times.ttf") is missing, empty, not a font, or cut
# short (it opens, but no glyph can be drawn): its console could show no
# text. The window opens, so these run under a display.
set -euo pipefail
program="$1"
case="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder err

mkdir "$work/bin" "$work/run" "$work/runtime"
printf 'saveDUMP never\n' > "$work/run/start.ksf"
case "$case" in
  no-configuration)
    cp "$program" "$work/bin/"
    program="$work/bin/$(basename "$program")"
    reason="Orvane cannot start"
    ;;
  no-display)
    export DISPLAY="$work/no-server:0" XDG_RUNTIME_DIR="$work/runtime"
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
    # No leak checks under the sanitizers here (see check_program.sh): the
    # video start-up has been through X and the GL driver.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    reason="Orvane cannot start: Unable to create the window"
    ;;
  font-*)
    bindir="$(dirname "$program")"
    cp "$program" "$bindir/kstart.kcf" "$bindir/kgui_blue.png" "$work/bin/"
    [ ! -d "$bindir/device" ] || cp -r "$bindir/device" "$work/bin/"
    font="$work/bin/times.ttf"
    case "$case" in
      font-missing) why="No such file or directory" ;;
      font-empty) : > "$font"; why="Couldn't load font file" ;;
      font-damaged) head -c 5000 /dev/urandom > "$font"; why="Couldn't load font file" ;;
      font-cut) head -c 60000 "$bindir/times.ttf" > "$font"; why="none of its glyphs can be drawn" ;;
      *) fail "unknown case '$case'" ;;
    esac
    program="$work/bin/$(basename "$program")"
    # As the program names it: from its own folder, links resolved.
    reason="Orvane cannot start: Unable to .* font file $(cd "$work/bin" && pwd -P)/times.ttf: $why"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    ;;
  *) fail "unknown case '$case'" ;;
esac
status=0
(cd "$work/run" && timeout 60 "$program" start.ksf) >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "exit status $status, expected 1 (124: it did not end by itself)"
grep -q "$reason" "$work/err" || fail "no reason on standard error"
[ "$(ls "$work/run")" = start.ksf ] || fail "the program wrote files: $(ls "$work/run")"
echo "$(basename "$program"): $(grep -m1 "$reason" "$work/err")"
