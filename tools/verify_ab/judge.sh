#!/usr/bin/env bash
# judge.sh LINE OUT: judges verify's output for one case of cases.txt
# (LINE; OUT.out, OUT.err, OUT.status, OUT.cpu as run_case.sh wrote them)
# against the case's truth. Prints one line, fields separated by the
# unit separator (\037, so that an empty field stays a field):
# the truth (short), the verdict (short), RIGHT or WRONG, the reasons, the
# CPU seconds (user + system).
set -u
line=$1 out=$2

# trim WORDS: the words with the spaces around them taken off.
trim() { local s=$*; s=${s#"${s%%[! ]*}"}; echo "${s%"${s##*[! ]}"}"; }

IFS='|' read -r _ _ _ t_exit t_counters t_sequence t_fault t_below t_unplaced <<<"$line"
t_exit=$(trim "$t_exit") t_counters=$(trim "$t_counters") t_sequence=$(trim "$t_sequence")
t_fault=$(trim "$t_fault") t_below=$(trim "$t_below") t_unplaced=$(trim "$t_unplaced")

status=$(cat "$out.status")
summary=$(grep -m1 '^summary: ' "$out.out")
# frames PATTERN: how many per-frame lines match the extended expression.
frames() { grep -E '^frame ' "$out.out" | grep -cE -- "$1"; }

# The sequence from the summary: "counters A to B: S skipped ..., R
# repeated ..., O out of order"; none placed reads as 0/0/0 over no range.
range=- sequence=0/0/0
if [[ $summary =~ counters\ ([0-9]+)\ to\ ([0-9]+):\ ([0-9]+)\ skipped.*,\ ([0-9]+)\ repeated.*,\ ([0-9]+)\ out\ of\ order ]]; then
  range=${BASH_REMATCH[1]}-${BASH_REMATCH[2]}
  sequence=${BASH_REMATCH[3]}/${BASH_REMATCH[4]}/${BASH_REMATCH[5]}
fi

# What the frames' lines claim, by the words verify uses for each.
total=$(frames .)
declare -A claims=(
  [damaged]=$(frames 'damaged: ')
  [colours]=$(frames '; colours: ')
  [swapped]=$(frames 'red and blue swapped')
  [flipped]=$(frames 'vertically flipped')
  [torn]=$(frames 'torn: ')
  [stride]=$(frames 'wrong stride')
  [notexact]=$(frames 'not byte-exact')
)
ambiguous=$(frames 'ambiguous')
unidentified=$(frames 'not identified')
retaken=$(frames 'tracking taken up again')
geometry=$(grep -m1 '^geometry: ' "$out.out")
size_named=$(grep -oE 'probably [0-9]+x[0-9]+' "$out.err" | head -1)

# The named fault's kind and its words on a frame's line (below frames
# that carry it are the fault's, not a false alarm).
kind=${t_fault%%:*}
fault_words=NOTHING
case $kind in
  damaged) fault_words='damaged: ' ;;
  colours) fault_words='; colours: ' ;;
  swapped) fault_words='red and blue swapped' ;;
  flipped) fault_words='vertically flipped' ;;
esac
below=$(grep -E '^frame ' "$out.out" | grep 'below the threshold' | grep -cv -- "$fault_words")

# The verdict in short: exit status, range, sequence and what was claimed.
verdict="x$status $range $sequence"
for k in damaged colours swapped flipped torn stride notexact; do
  [ "${claims[$k]}" -gt 0 ] && verdict+=" $k${claims[$k]}"
done
[ "$below" -gt 0 ] && verdict+=" below$below"
[ "$ambiguous" -gt 0 ] && verdict+=" amb$ambiguous"
[ "$unidentified" -gt 0 ] && verdict+=" unid$unidentified"
[ "$retaken" -gt 0 ] && verdict+=" retake$retaken"
[ -n "$geometry" ] && verdict+=" geometry"
[ -n "$size_named" ] && verdict+=" size:${size_named#probably }"

reasons=()
# wrong WORDS...: one reason more.
wrong() { reasons+=("$*"); }

# A run that ends without a summary (a list or an option refused).
[ -n "$summary" ] || wrong "no summary: $(head -1 "$out.err" | sed 's|^tcap-host: ||; s|/[^ ]*/||' | cut -c1-80)"

# The exit status.
[ "$t_exit" = - ] || [ "$status" = "$t_exit" ] || wrong "exit $status, want $t_exit"

# The sequence, count by count: more than the pipeline made is invented,
# fewer is missed.
IFS=/ read -r ts tr to <<<"$t_sequence"
IFS=/ read -r vs vr vo <<<"$sequence"
compare() {
  local what=$1 truth=$2 said=$3
  if [ "$said" -gt "$truth" ]; then wrong "invented: $said $what (truth $truth)"
  elif [ "$said" -lt "$truth" ]; then wrong "missed: $what $truth (says $said)"; fi
}
compare skipped "$ts" "$vs"
compare repeated "$tr" "$vr"
compare "out of order" "$to" "$vo"

# The counters: within the truth's range, and all of it when every frame
# must be placed.
if [ "$t_counters" != - ]; then
  if [ "$range" = - ]; then
    wrong "no counters placed, want $t_counters"
  else
    IFS=- read -r a b <<<"$t_counters"
    IFS=- read -r ra rb <<<"$range"
    if [ "$ra" -lt "$a" ] || [ "$rb" -gt "$b" ] || { [ "$t_unplaced" = 0 ] && [ "$range" != "$t_counters" ]; }; then
      wrong "counters $range, want $t_counters"
    fi
  fi
fi

# The named fault: present, and no other kind claimed.
case $kind in
  none) ;;
  damaged) [ "${claims[damaged]}" = "${t_fault#*:}" ] || wrong "damaged ${claims[damaged]} frames, want ${t_fault#*:}" ;;
  colours) grep -qE -- "^colours over the run: .*${t_fault#*:}" "$out.out" || wrong "missed: ${t_fault#*:}" ;;
  swapped) grep -q '^faults: red and blue swapped' "$out.out" || wrong "missed: red and blue swapped" ;;
  flipped) grep -q '^faults: vertically flipped' "$out.out" || wrong "missed: vertically flipped" ;;
  geometry) grep -qE -- "${t_fault#*:}" <<<"$geometry" || wrong "geometry: ${geometry:-none named}" ;;
  size) [ "$size_named" = "probably ${t_fault#*:}" ] || wrong "size named: ${size_named:-none}" ;;
  below) [ "$(frames 'below the threshold')" -gt 0 ] || wrong "missed: no frame below the threshold" ;;
  notexact) [ "${claims[notexact]}" -gt 0 ] || wrong "missed: no frame reported not byte-exact" ;;
esac
for k in damaged colours swapped flipped torn stride notexact; do
  [ "$k" = "$kind" ] || [ "${claims[$k]}" -eq 0 ] || wrong "invented: ${claims[$k]} $k"
done
[ "$kind" = geometry ] || [ -z "$geometry" ] || wrong "invented: geometry"
[ "$kind" = size ] || [ -z "$size_named" ] || wrong "invented: ${size_named}"

# Frames below the threshold, and frames not placed.
[ "$t_below" = yes ] || [ "$below" -eq 0 ] || wrong "$below below the threshold"
case $t_unplaced in
  0) [ $((ambiguous + unidentified)) -eq 0 ] || wrong "$((ambiguous + unidentified)) not placed" ;;
  amb) [ "$unidentified" -eq 0 ] || wrong "$unidentified not identified" ;;
  all) [ "$unidentified" -eq "$total" ] || wrong "$((total - unidentified)) of $total identified" ;;
esac

cpu=$(tail -1 "$out.cpu" | awk '{ printf "%.2f", $1 + $2 }')
truth="x$t_exit ${t_counters} $t_sequence $t_fault"
if [ ${#reasons[@]} -eq 0 ]; then ok=RIGHT; else ok=WRONG; fi
reason=$(IFS=';'; echo "${reasons[*]:-}")
printf '%s\037%s\037%s\037%s\037%s\n' "$truth" "$verdict" "$ok" "${reason//;/; }" "$cpu"
