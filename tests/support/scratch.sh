# shellcheck shell=bash
# The scratch folder of a check script, and its fail (sourced):
#   scratch_folder [FILE...]
#       makes the folder $work (the caller goes into it when it works
#       there). At exit every job the script still runs is killed and
#       waited for, then $work is removed; the script's exit status stays.
#   fail MESSAGE...
#       says MESSAGE on standard error, then each FILE of $work that
#       exists (what the program under test said), and exits 1.
scratch_shown=()

# The files fail shows are optional.
# shellcheck disable=SC2120
scratch_folder() {
  work="$(mktemp -d)"
  scratch_shown=("$@")
  trap scratch_remove EXIT
}

scratch_remove() {
  local status=$? job
  # Killed and reaped first: a job still writing into $work would leave it
  # half removed. Only jobs bash still counts as running, so that no pid it
  # has reaped (and the system may have given again) is signalled.
  for job in $(jobs -pr); do
    kill -KILL "$job" 2>/dev/null || true
    wait "$job" 2>/dev/null || true
  done
  cd /
  rm -rf "$work"
  exit "$status"
}

fail() {
  echo "FAIL: $*" >&2
  local file
  for file in "${scratch_shown[@]}"; do
    if [ -f "$work/$file" ]; then cat "$work/$file" >&2 || true; fi
  done
  exit 1
}
