# shellcheck shell=bash
# Runs a description that must finish (sourced; fail comes from the caller):
#   run_to_end RUNNER FILE
# The runner's words are then in out.txt and err.txt, its log in log.txt,
# all in the current folder.
run_to_end() {
  local status=0
  "$1" "$2" >out.txt 2>err.txt || status=$?
  [ "$status" = 0 ] || fail "$2 exited $status: $(cat out.txt err.txt)"
  cp compilation_log.txt log.txt
}
