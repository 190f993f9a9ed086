#!/usr/bin/env bash
# players_guide_test.sh VERSION [README.txt] - checks the players' guide that the Windows zip
# carries as README.txt (by default the one scripts/players-guide makes from the README): a few
# screens of plain ASCII text with CR LF line ends, with no Markdown left in it. Notepad before
# Windows 10 1903 reads a file without a byte order mark in the ANSI code page, so any byte
# above 0x7F shows there as another character.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: players_guide_test.sh VERSION [README.txt]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
version=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
guide=${2:-}
if [ -z "$guide" ]; then
  guide=$scratch/README.txt
  "$root/scripts/players-guide" "$version" "$root/README.md" >"$guide" || exit 1
fi

export LC_ALL=C
failures=0
fail() {
  echo "players guide: $1" >&2
  failures=$((failures + 1))
}
# Each row: what is wrong, and an extended regular expression for the lines that show it, which
# are matched with their CR taken off.
rows=(
  "a byte outside printable ASCII|[^ -~]"
  "a Markdown heading|^#"
  "a backtick|\`"
  "a link's target|\]\("
  "an emphasis mark|\*\*|__"
  "a line over 100 columns|^.{101}"
)

size=$(wc -c <"$guide")
[ "$size" -gt 0 ] || fail "empty"
# A few screens; the whole developers' README is over 90 KB.
[ "$size" -le 16384 ] || fail "$size bytes, over 16 KiB: not a few screens"
[ "$(head -c 8 "$guide")" = "modtidy " ] || fail "the first line is not the title"
bare=$(grep -c -v $'\r$' "$guide")
[ "$bare" -eq 0 ] || fail "$bare lines without CR LF, first: line $(grep -n -m1 -v $'\r$' "$guide" | cut -d: -f1)"
[ -z "$(tail -c 1 "$guide")" ] || fail "the last line has no line end"
for row in "${rows[@]}"; do
  what=${row%%|*}
  pattern=${row#*|}
  lines=$(tr -d '\r' <"$guide" | grep -n -E -- "$pattern" | head -3)
  [ -z "$lines" ] || fail "$what: $(echo "$lines" | tr '\n' ' ')"
done
[ "$failures" -eq 0 ] || exit 1
echo "players guide: $size bytes, $(wc -l <"$guide") lines"
