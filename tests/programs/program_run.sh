# The start shared by the tests that run a program in its window against
# the headless runner (sourced, under "set -euo pipefail"): one description
# in two folders, "program" and "headless", a start-up script that runs it
# with closefinished on, the program in a window, the runner without, and
# the same files written by both.
#   program_run_prepare EXAMPLE [COUNT]
#       makes $work (removed at exit) with both folders; defines fail. With
#       COUNT, "program" holds COUNT copies sim1.txt ... simCOUNT.txt run as
#       one batch ("start sim%d.txt COUNT 1"), and the runner runs the last
#       copy
#   program_run_copy FOLDER
#       another folder holding what "program" holds, for a second program
#   program_run_window [FOLDER] WITHDISPLAY PROGRAM [NAME=VALUE...]
#       runs the program on the start-up script in FOLDER ("program" when
#       not given), under the display, for 300 s at most, with the
#       assignments in its environment only; it must exit 0
#   program_run_cpu_environment
#       the NAME=VALUE assignments a CPU program runs with
#   program_run_headless RUNNER [ARG...]
#       runs the headless runner on the description in "headless"
#   program_run_same_names [FOLDER] PICTURES WHAT
#       FOLDER ("program") holds a compilation log, files matching PICTURES
#       (else: "no WHAT") and the same file names as "headless". After a
#       batch, FOLDER holds a log per run and image series named from the
#       output base: they are first checked and given the names of the last
#       run alone (program_run_batch_as_single)
#   program_run_same_outputs FOLDER
#       every file of "headless" is in FOLDER byte for byte

program_run_prepare() {
  local example="$1" count="${2:-}"
  batchcopies=()  # the copies the runner does not run
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/program" "$work/headless"
  if [ -z "$count" ]; then
    description=run.txt
    cp "$example" "$work/program/run.txt"
    printf 'closefinished on\nstart run.txt\n' > "$work/program/start up.ksf"
  else
    description="sim$count.txt"
    for i in $(seq 1 "$count"); do
      cp "$example" "$work/program/sim$i.txt"
      [ "$i" = "$count" ] || batchcopies+=("sim$i.txt")
    done
    printf 'closefinished on\nstart sim%%d.txt %d 1\n' "$count" > "$work/program/start up.ksf"
  fi
  cp "$example" "$work/headless/$description"
}

fail() { echo "FAIL: $*" >&2; exit 1; }

program_run_copy() { cp -r "$work/program" "$work/$1"; }

# True when the argument names a folder of $work (not the display wrapper's path).
program_run_is_folder() { [ "${1#*/}" = "$1" ] && [ -d "$work/$1" ]; }

program_run_window() {
  local folder=program
  if program_run_is_folder "$1"; then folder="$1"; shift; fi
  local withdisplay="$1" program="$2"
  shift 2
  local status=0
  # The program runs from any folder: its own files (and modules) are found
  # beside it.
  (cd "$work/$folder" && bash "$withdisplay" timeout 300 env "$@" "$program" "start up.ksf") || status=$?
  [ "$status" = 0 ] || fail "$(basename "$program") exited $status"
}

# The environment of a CPU program under test. Under the sanitizers the
# programs are run without leak checks: now and then (window focus, input
# method) X and D-Bus code leaves a few blocks whose stacks the leak report
# cannot unwind, so they can be neither named nor suppressed. The model and
# engine code the programs run is leak-checked by the unit tests; every
# other sanitizer check stays on here.
program_run_cpu_environment() { echo "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"; }

program_run_headless() {
  local runner="$1"
  shift
  (cd "$work/headless" && "$runner" "$description" "$@" >/dev/null) || fail "headless runner exited $?"
}

program_run_same_names() {
  local folder=program
  if [ $# -gt 2 ]; then folder="$1"; shift; fi
  local pictures="$1" what="$2"
  rm "$work/$folder/start up.ksf"
  for copy in "${batchcopies[@]}"; do rm "$work/$folder/$copy"; done
  [ "${#batchcopies[@]}" = 0 ] || program_run_batch_as_single "$work/$folder"
  [ -f "$work/$folder/compilation_log.txt" ] || fail "no compilation log in the working directory"
  compgen -G "$work/$folder/$pictures" >/dev/null || fail "no $what"
  diff <(cd "$work/headless" && ls -1) <(cd "$work/$folder" && ls -1) \
    || fail "the program and the headless runner wrote different files"
}

# A batch keeps every run's log, compilation_log_N.txt, and names its image
# series from the output base ("simulation_" here, as the material maps):
# the earlier runs' logs go, and the last run's files take the names of a
# run alone, its log the image names it echoes.
program_run_batch_as_single() {
  local folder="$1" last=$((${#batchcopies[@]} + 1))
  [ ! -e "$folder/compilation_log.txt" ] || fail "a batch wrote compilation_log.txt"
  for i in $(seq 1 "$last"); do
    [ -f "$folder/compilation_log_$i.txt" ] || fail "the batch left no compilation_log_$i.txt"
    [ "$i" = "$last" ] || rm "$folder/compilation_log_$i.txt"
  done
  sed 's/ image dump to simulation_/ image dump to /' "$folder/compilation_log_$last.txt" >"$folder/compilation_log.txt"
  rm "$folder/compilation_log_$last.txt"
  for f in "$folder"/simulation_*.bmp; do
    case "$(basename "$f")" in simulation_materials_*) continue ;; esac
    mv "$f" "$folder/$(basename "$f" | sed 's/^simulation_//')"
  done
}

program_run_same_outputs() {
  local folder="$1"
  for f in "$work/headless/"*; do
    local name
    name="$(basename "$f")"
    cmp -s "$f" "$work/$folder/$name" || fail "$name differs from the headless runner's"
  done
}
