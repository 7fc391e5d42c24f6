#!/usr/bin/env bash
# scripts/check-layers on small sim/ trees: an include from a folder above
# fails naming the file, the line and both folders; includes downward, within
# a folder and of headers from outside sim/ pass; a header name in two
# folders and a folder outside the stage order fail. Then the real sim/ passes.
set -uo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failures=0

# make_tree: solver/grid.h, compiler/context.h (includes grid.h and an engine
# header), output/render.h (includes context.h and grid.h).
make_tree() {
  rm -rf "$tree/sim"
  mkdir -p "$tree/sim/solver" "$tree/sim/compiler" "$tree/sim/output"
  printf '#pragma once\n' >"$tree/sim/solver/grid.h"
  printf '#pragma once\n#include "grid.h"\n#include "kstring.h"\n#include <cstdio>\n' >"$tree/sim/compiler/context.h"
  printf '#include "context.h"\n#include "grid.h"\n' >"$tree/sim/output/render.cpp"
}

# expect <status> <text expected in the messages, or empty> <case name>
expect() {
  local output status
  output="$(python3 "$check" "$tree/sim" 2>&1)"; status=$?
  if [ "$status" != "$1" ]; then
    echo "FAIL $3: status $status, expected $1; output: $output"; failures=$((failures + 1)); return
  fi
  if [ -n "$2" ] && ! grep -qF -- "$2" <<<"$output"; then
    echo "FAIL $3: no \"$2\" in: $output"; failures=$((failures + 1))
  fi
}

make_tree
expect 0 "" "includes running downward"

make_tree
printf '#pragma once\n\n#include "context.h"\n' >"$tree/sim/solver/grid.h"
expect 1 'sim/solver/grid.h:3: includes "context.h" from sim/compiler, a stage above sim/solver' "solver includes compiler"

make_tree
printf '#include "render.h"\n' >>"$tree/sim/compiler/context.h"
printf '#pragma once\n' >"$tree/sim/output/render.h"
expect 1 'sim/compiler/context.h:5: includes "render.h" from sim/output' "compiler includes output"

make_tree
printf '#pragma once\n' >"$tree/sim/output/grid.h"
expect 1 'grid.h: in both sim/output and sim/solver' "one header name in two folders"

make_tree
mkdir -p "$tree/sim/extras"
expect 1 'sim/extras: folder has no place in the stage order' "folder outside the order"

python3 "$check" || { echo "FAIL the repository's sim/ includes upward"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "check-layers: all cases hold"
exit $((failures > 0))
