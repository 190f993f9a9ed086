#!/usr/bin/env bash
# wine_run_test.sh WINE-RUN - cmake/wine-run against stand-ins for Wine: which starts it runs
# again, what it passes on, and what it leaves to the processes a start leaves behind.
set -u
wineRun=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-run-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# Each row, its fields apart by "^": a name; the stand-in's body (started as "wine PROGRAM
# ARGUMENT...", $start the number of this start); then the status, standard output, standard
# error, starts and retry lines that wine-run must give.
rows=(
  "silent failure is started again^[ \$start -ge 2 ] && echo ran; [ \$start -ge 2 ]^0^ran^^2^1"
  "silent failure every time ends with its status^exit 7^7^^^3^2"
  "output before a failure is a failure^echo partial; exit 3^3^partial^^1^0"
  "error output before a failure is a failure^echo oops >&2; exit 3^3^^oops^1^0"
  "silent success stands^exit 0^0^^^1^0"
  "output and error stay apart^echo out; echo err >&2^0^out^err^1^0"
  "arguments pass unchanged^printf '%s|' \"\$@\"^0^prog|a b|*|^^1^0"
  "address randomization is off^echo \$(( 0x\$(cat /proc/self/personality) & 0x40000 ))^0^262144^^1^0"
)

for row in "${rows[@]}"; do
  IFS='^' read -r name body status out err starts retries <<<"$row"
  rm -f "$work/starts" "$work/retries"
  cat >"$work/wine" <<EOF
#!/usr/bin/env bash
start=\$(( \$(cat "$work/starts" 2>/dev/null || echo 0) + 1 ))
echo \$start >"$work/starts"
$body
EOF
  chmod +x "$work/wine"
  "$wineRun" "$work/wine" "$work/retries" prog 'a b' '*' >"$work/out" 2>"$work/err"
  gotStatus=$?
  got="$gotStatus|$(cat "$work/out")|$(cat "$work/err")|$(cat "$work/starts")"
  got+="|$(cat "$work/retries" 2>/dev/null | wc -l)"
  want="$status|$out|$err|$starts|$retries"
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: got status|out|err|starts|retries $got, want $want"
    failures=$((failures + 1))
  fi
done

# A process that the start leaves behind (explorer.exe, conhost.exe) keeps the files wine-run
# gave it, never the caller's pipe: the caller reads to the end while that process still runs.
cat >"$work/wine" <<EOF
#!/usr/bin/env bash
sleep 30 &
echo \$! >"$work/holder"
echo started
EOF
chmod +x "$work/wine"
# cat ends at the end of the pipe, or is stopped by timeout with 124 while the pipe is held.
out=$("$wineRun" "$work/wine" "$work/retries" prog | timeout 10 cat)
status=$?
if [ "$status" -ne 0 ] || [ "$out" != started ]; then
  echo "FAIL a process left behind holds the caller's output: status $status, output '$out'"
  failures=$((failures + 1))
fi
holder=$(cat "$work/holder" 2>/dev/null)
[ -n "$holder" ] && kill "$holder" 2>/dev/null

[ "$failures" -eq 0 ] && echo "wine-run: every row passed"
exit $((failures > 0))
