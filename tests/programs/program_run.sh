# The start shared by the tests that run a program in its window against
# the headless runner (sourced, under "set -euo pipefail"): one description
# in two folders, "program" and "headless", a start-up script that runs it
# with closefinished on, the program in a window, the runner without, and
# the same file names written by both.
#   program_run_prepare EXAMPLE
#       makes $work (removed at exit) with both folders; defines fail
#   program_run_window WITHDISPLAY PROGRAM [NAME=VALUE...]
#       runs the program on the start-up script in "program", under the
#       display, for 300 s at most, with the assignments in its environment
#       only; it must exit 0
#   program_run_headless RUNNER [ARG...]
#       runs the headless runner on the description in "headless"
#   program_run_same_names PICTURES WHAT
#       "program" holds a compilation log, files matching PICTURES (else:
#       "no WHAT") and the same file names as "headless"

program_run_prepare() {
  local example="$1"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/program" "$work/headless"
  cp "$example" "$work/program/run.txt"
  cp "$example" "$work/headless/run.txt"
  printf 'closefinished on\nstart run.txt\n' > "$work/program/start up.ksf"
}

fail() { echo "FAIL: $*" >&2; exit 1; }

program_run_window() {
  local withdisplay="$1" program="$2"
  shift 2
  local status=0
  # The program runs from any folder: its own files (and modules) are found
  # beside it.
  (cd "$work/program" && bash "$withdisplay" timeout 300 env "$@" "$program" "start up.ksf") || status=$?
  [ "$status" = 0 ] || fail "$(basename "$program") exited $status"
}

program_run_headless() {
  local runner="$1"
  shift
  (cd "$work/headless" && "$runner" run.txt "$@" >/dev/null) || fail "headless runner exited $?"
}

program_run_same_names() {
  local pictures="$1" what="$2"
  rm "$work/program/start up.ksf"
  [ -f "$work/program/compilation_log.txt" ] || fail "no compilation log in the working directory"
  compgen -G "$work/program/$pictures" >/dev/null || fail "no $what"
  diff <(cd "$work/headless" && ls -1) <(cd "$work/program" && ls -1) \
    || fail "the program and the headless runner wrote different files"
}
