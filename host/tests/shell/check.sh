#!/usr/bin/env bash
# tcap-host check: tcap passes every check; each stand-in plug-in that
# misbehaves on purpose fails exactly the checks that are there to catch its
# fault, and the checker still ends with its report and its exit status.
set -u
source "$(dirname "$0")/common.sh" "$@"

# statuses FILE STATUS: the names of the checks reported with STATUS, sorted.
statuses() { awk -v s="$2" '$1 == s { print $2 }' "$1" | sort -u | tr '\n' ' ' | sed 's/ $//'; }

# tcap itself, speed figures included: every check passes, none is skipped.
host check "$PLUGIN" >"$WORK/tcap.txt" 2>&1
check "tcap: exit 0" test $? -eq 0
check "tcap: no FAIL, WARN or SKIP line" test -z "$(statuses "$WORK/tcap.txt" FAIL)$(statuses "$WORK/tcap.txt" WARN)$(statuses "$WORK/tcap.txt" SKIP)"
check "tcap: a PASS line for each of the 25 checks" test "$(grep -c '^PASS ' "$WORK/tcap.txt")" -eq 25
check "tcap: speed of 4 inputs at 2 sizes, with the CPU named" \
  test "$(grep -cE '^INFO  speed +input [0-3] .*(640x480|1920x1080) .* frames/s .* ns/px \(.+\)$' "$WORK/tcap.txt")" -eq 8
check "tcap: the count" grep -qx "25 passed, 0 warnings, 0 failed" "$WORK/tcap.txt"

# Every stand-in of fakes.list: its checks failed and warned, and a line.
while IFS='|' read -r name definition what fails warns pattern; do
  [ "$fails" = - ] && continue
  report="$WORK/$name.txt"
  host check "$FAKES/libtcap_fake_$name.so" --skip speed --quiet >"$report" 2>&1
  status=$?
  expected=$([ -n "$fails" ] && echo 1 || echo 0)
  got_fails=$(statuses "$report" FAIL)
  got_warns=$(statuses "$report" WARN)
  if [ "$status" -eq "$expected" ] && [ "$got_fails" = "$fails" ] && [ "$got_warns" = "$warns" ] &&
     grep -qE -- "$pattern" "$report"; then
    check "$name: exit $expected, fails [$fails], warns [$warns]" true
  else
    check "$name: exit $expected, fails [$fails], warns [$warns], a line like: $pattern" false
    echo "      exit $status, fails [$got_fails], warns [$got_warns]; the report:"
    sed 's/^/      | /' "$report"
  fi
done < <(grep -v '^#' "$(dirname "$0")/../fakes/fakes.list")

# Choosing checks: --only runs the named ones and groups, --skip leaves them
# out; --quiet hides the passes but keeps the count.
host check "$PLUGIN" --only format,misuse.null-packet --skip format.overflow >"$WORK/only.txt" 2>&1
check "--only/--skip: exactly the chosen checks" \
  test "$(awk '$1 ~ /^(PASS|FAIL|WARN|SKIP|INFO)$/ { print $2 }' "$WORK/only.txt" | tr '\n' ' ')" = \
       "format.readback format.refused format.negative misuse.null-packet "
host check "$PLUGIN" --only frames --size 7x5 --quiet >"$WORK/quiet.txt" 2>&1
check "--quiet: only the header and the count" test "$(sed -n '3,$p' "$WORK/quiet.txt")" = "8 passed, 0 warnings, 0 failed"
check "--size: the frame sizes named" grep -qx "frame sizes 7x5; each piece of work in a child process" "$WORK/quiet.txt"
host check "$FAKES/libtcap_fake_before_start.so" --only frames.bounds --in-process >"$WORK/inprocess.txt" 2>&1
check "--in-process: the same verdict without child processes" \
  test "$(grep -c -e '; all in this process$' -e '^FAIL  frames.bounds .* changes 1 byte before the buffer' "$WORK/inprocess.txt")" -eq 2
host check "$FAKES/libtcap_fake_null_packet_hangs.so" --only misuse --timeout 2 >"$WORK/hangs.txt" 2>&1
check "--timeout: a call that never returns fails its check, the others go on" \
  test "$(grep -cE '^FAIL  misuse.null-packet .*: Read_Packet\(null\) did not return within 2 s$|^4 passed, 0 warnings, 1 failed$' "$WORK/hangs.txt")" -eq 2
check "--list: every check by name" test "$(host check --list | awk '{ print $1 }' | wc -l)" -eq 26
# A plug-in that refuses frames has no speed: a failure, not a frame rate;
# and one check with two failure lines counts once.
host check "$FAKES/libtcap_fake_read_fails.so" --only speed >"$WORK/speed.txt" 2>&1
check "speed: exit 1 when Read_Packet refuses frames" test $? -eq 1
check "speed: the refusal, not a rate" grep -qE '^FAIL  speed .*: input 0 "Counting" 640x480: Read_Packet answers 7, no speed measured$' "$WORK/speed.txt"
check "speed: two failure lines, one failed check" grep -qx "0 passed, 0 warnings, 1 failed" "$WORK/speed.txt"
# No memory for a frame's guarded buffer: a warning, not the plug-in's
# fault, and the session still ended before the library is unloaded. (Not
# under the emulator or AddressSanitizer, which need the address space.)
if [ ${#EMU[@]} -eq 0 ] && [ -z "${ASAN_OPTIONS-}" ]; then
  (ulimit -v 700000; host check "$FAKES/libtcap_fake_read_fails.so" --only frames.read --size 16000x16000 --in-process) >"$WORK/memory.txt" 2>&1
  check "no memory: a warning" grep -qE '^WARN  frames.read .*16000x16000: no memory for the frame \(768000000 bytes\)$' "$WORK/memory.txt"
  check "no memory: the session ended" test -z "$(grep 'unloaded while open' "$WORK/memory.txt")"
fi

# The command line: status 2 and one message.
while IFS='|' read -r message argline; do
  read -r -a args <<<"$argline"
  host "${args[@]}" >"$WORK/stdout" 2>"$WORK/stderr"
  got=$?
  check "exit 2, '$message': tcap-host $argline" test "$got" -eq 2 -a "$(head -n 1 "$WORK/stderr")" = "tcap-host: $message"
done <<CASES
check needs the plug-in's file name|check --size 4x4
unknown check 'frame' (tcap-host check --list names them)|check $PLUGIN --only frame
--size wants WIDTHxHEIGHT in pixels, such as 640x480, not '0x3'|check $PLUGIN --size 0x3
unknown option --frames|check $PLUGIN --frames 3
--timeout wants seconds from 1 to 86400, not '0'|check $PLUGIN --timeout 0
CASES

finish
