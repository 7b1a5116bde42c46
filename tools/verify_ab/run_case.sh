#!/usr/bin/env bash
# run_case.sh CORPUS TCAP_HOST OUT LINE: runs one case of cases.txt (LINE)
# through TCAP_HOST's verify, as a user would: the recording decoded by
# ffmpeg to bgr24 with every frame kept and piped in (a .raw recording is
# read as it is). Writes OUT.out and OUT.err (verify's output), OUT.status
# (its exit status), OUT.decode (ffmpeg's messages: a broken pipe when
# verify stops reading early) and OUT.cpu (its user and system CPU seconds, on the
# last line: /usr/bin/time puts a line about a failing status before them);
# OUT.record sums it up (record_verdict).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
corpus=$1 host=$2 out=$3 line=$4

IFS='|' read -r _ recording options _ <<<"$line"
read -r recording <<<"$recording"
key=${recording%%/*}
read -r size _ <<<"$("$HERE/corpus.sh" size "$key")"

# The options, @FILE taken as a file of the capture's folder; --size the
# capture's unless the case gives one.
args=()
for word in $options; do
  case $word in
    @*) args+=("$corpus/$key/${word#@}") ;;
    *) args+=("$word") ;;
  esac
done
case " $options " in
  *" --size "*) ;;
  *) args=(--size "$size" "${args[@]}") ;;
esac

file=$(ls "$corpus/$recording".* 2>/dev/null | head -1)
if [ -z "$file" ]; then
  echo "run_case.sh: no recording $recording in $corpus" >"$out.err"
  : >"$out.out"
  echo missing >"$out.status"
  echo "0 0" >"$out.cpu"
  exit 1
fi

# decode FILE: the recording as packed bgr24 on standard output.
decode() {
  case $1 in
    *.raw) cat "$1" ;;
    *) ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt bgr24 -fps_mode passthrough - 2>>"$out.decode" ;;
  esac
}

decode "$file" | /usr/bin/time -f "%U %S" -o "$out.cpu" "$host" verify "${args[@]}" - >"$out.out" 2>"$out.err"
echo "${PIPESTATUS[1]}" >"$out.status"

# record_verdict: the exit status, the summary, faults, colours and geometry
# lines, and how many frames' lines make each claim, into OUT.record.
record_verdict() {
  local claim
  echo "exit $(cat "$out.status")"
  grep -E '^(summary|faults|colours over the run|geometry): ' "$out.out"
  for claim in "skipped" "repeats counter" "out of order" "damaged:" "below the threshold" \
    "not identified" "ambiguous" "tracking taken up again"; do
    echo "frames with \"$claim\": $(grep -E '^frame ' "$out.out" | grep -c -- "$claim")"
  done
  echo "cpu $(tail -1 "$out.cpu")"
}
record_verdict >"$out.record"
