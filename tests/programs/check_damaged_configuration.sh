#!/usr/bin/env bash
# A program whose configuration file ("kstart.kcf") is damaged runs on the
# default values and says on standard error which values it did not read
# and what it uses instead: it runs a description with closefinished on,
# writes its files and exits 0.
#   check_damaged_configuration.sh WITH_DISPLAY PROGRAM EXAMPLE empty|half|random|zero-period
set -euo pipefail
withdisplay="$1"
program="$2"
example="$3"
case="$4"
bindir="$(dirname "$program")"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder err

mkdir "$work/bin" "$work/run"
cp "$program" "$bindir/kgui_blue.png" "$bindir/times.ttf" "$work/bin/"
[ ! -d "$bindir/device" ] || cp -r "$bindir/device" "$work/bin/"
config="$work/bin/kstart.kcf"
# As the program names it: from its own folder, links resolved.
shown="$(cd "$work/bin" && pwd -P)/kstart.kcf"
# What standard error must say, one pattern a line.
case "$case" in
  empty)
    : > "$config"
    expected=("$shown line 7: no window size (the file is empty): using 800 x 600 instead"
              "$shown line 15: no frame values (the file is empty): using period 20 ms and divisors 1;1;2;25 instead") ;;
  half)
    head -n 8 "$bindir/kstart.kcf" > "$config"
    expected=("$shown line 15: no frame values (the file has only 8 lines): using period 20 ms and divisors 1;1;2;25 instead") ;;
  random)
    # Bytes of no text without what ends a line (a line break or a zero
    # byte): the file holds its first line only.
    head -c 300 /dev/urandom | tr -d '\n\000' > "$config"
    expected=("$shown line 7: no window size (the file has only 1 line): using 800 x 600 instead"
              "$shown line 15: no frame values (the file has only 1 line): using period 20 ms and divisors 1;1;2;25 instead") ;;
  zero-period)
    sed 's/^20;1;1;2;25$/0;1;1;2;25/' "$bindir/kstart.kcf" > "$config"
    grep -q '^0;1;1;2;25$' "$config" || fail "the shipped configuration has no frame line to change"
    expected=("$shown line 15: frame period \"0\" was not read (a whole number of milliseconds from 1 to 1000): using 20 ms instead") ;;
  *) fail "unknown case '$case'" ;;
esac
cp "$example" "$work/run/run.txt"
printf 'closefinished on\nstart run.txt\n' > "$work/run/start.ksf"

status=0
(cd "$work/run" && bash "$withdisplay" timeout 300 \
   env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$work/bin/$(basename "$program")" start.ksf) \
  >/dev/null 2>"$work/err" || status=$?
[ "$status" = 0 ] || fail "exit status $status, expected 0 (124: it did not end by itself)"
for line in "${expected[@]}"; do
  grep -qxF "$line" "$work/err" || fail "standard error lacks: $line"
done
[ -s "$work/run/compilation_log.txt" ] || fail "the description was not compiled"
ls "$work/run"/*.bmp >/dev/null 2>&1 || fail "the run wrote no picture: $(ls "$work/run")"
echo "$(basename "$program") ($case): $(wc -l < "$work/err") line(s) on standard error, exit 0, $(ls "$work/run" | wc -l) files"
