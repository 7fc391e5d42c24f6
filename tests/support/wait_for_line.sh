# shellcheck shell=bash
# Waits until a file holds a line (sourced; fail comes from the caller):
#   wait_for_line FILE LINE WHAT
# The minute it waits at most only bounds a fault; WHAT, the case, is named
# when the line never comes.
wait_for_line() {
  local file="$1" line="$2" what="$3"
  for _ in $(seq 600); do
    grep -qxF "$line" "$file" 2>/dev/null && return
    sleep 0.1
  done
  fail "$what: no line '$line' in $file"
}
