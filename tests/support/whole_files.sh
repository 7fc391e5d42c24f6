# Checks that a measurement file ends on its last whole record; sourced by
# the tests that end a run from outside. Each prints what is wrong and
# returns 1, so the caller names the case:
#   why="$(whole_lines FILE 7)" || fail "case: $why"

# A text file of lines of FIELDS fields each, the last one ended.
whole_lines() {
  local file="$1" fields="$2"
  [ -s "$file" ] || { echo "$(basename "$file") is empty"; return 1; }
  [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] || { echo "$(basename "$file") ends mid-line"; return 1; }
  awk -v n="$fields" 'NF != n { exit 1 }' "$file" || { echo "a line of $(basename "$file") is not whole"; return 1; }
}

# A binary file of RECORD-byte records, at least one.
whole_records() {
  local file="$1" record="$2" size
  size=$(stat -c %s "$file")
  [ "$size" -gt 0 ] && [ $((size % record)) = 0 ] ||
    { echo "$(basename "$file") holds $size bytes, not whole records of $record"; return 1; }
}
