#!/usr/bin/env bash
# verify_ab.sh OLD_TCAP_HOST NEW_TCAP_HOST [-j N] [--only REGEX] [--all]
#              [--corpus DIR] [--results DIR]
# Runs every case of cases.txt through two builds of tcap-host verify and
# judges each verdict against the case's truth. The corpus of recordings
# is built once (corpus.sh) into DIR ($TCAP_AB_CORPUS, default
# build/verify-ab-corpus) with TCAP_HOST (default OLD), TCAP_PLUGIN and
# TCAP_CLOCK_SHIFT (default: beside TCAP_HOST); recordings already there are
# kept. Prints the cases whose verdict differs (--all: every case) and how
# many each build gets right; every output is kept in the results folder.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)

usage() {
  sed -n '2,3p' "$0" | sed 's/^# //' >&2
  exit 2
}

# Arguments.
JOBS=2 ONLY=. ALL=false
CORPUS=${TCAP_AB_CORPUS:-$REPO/build/verify-ab-corpus}
RESULTS=$REPO/build/verify-ab-results
hosts=()
while [ $# -gt 0 ]; do
  case $1 in
    -j) JOBS=${2:?}; shift ;;
    --only) ONLY=${2:?}; shift ;;
    --all) ALL=true ;;
    --corpus) CORPUS=${2:?}; shift ;;
    --results) RESULTS=${2:?}; shift ;;
    -*) usage ;;
    *) hosts+=("$(realpath "$1")") ;;
  esac
  shift
done
[ ${#hosts[@]} -eq 2 ] || usage
OLD=${hosts[0]} NEW=${hosts[1]}
export TCAP_HOST=$(realpath "${TCAP_HOST:-$OLD}")
export TCAP_PLUGIN=$(realpath "${TCAP_PLUGIN:-$(dirname "$TCAP_HOST")/libtcap.so}")
export TCAP_CLOCK_SHIFT=$(realpath "${TCAP_CLOCK_SHIFT:-$(dirname "$TCAP_HOST")/libtcap_clock_shift.so}")
for f in "$OLD" "$NEW" "$TCAP_HOST" "$TCAP_PLUGIN" "$TCAP_CLOCK_SHIFT"; do
  [ -f "$f" ] || { echo "verify_ab.sh: no file $f" >&2; exit 2; }
done
mkdir -p "$CORPUS" "$RESULTS" || exit 1
CORPUS=$(realpath "$CORPUS") RESULTS=$(realpath "$RESULTS")

# The case table without comments and blank lines.
all_cases() { grep -vE '^[[:space:]]*(#|$)' "$HERE/cases.txt"; }
# field N LINE: the Nth field of a case line, without spaces around it.
field() { cut -d'|' -f"$1" <<<"$2" | sed 's/^ *//; s/ *$//'; }

mapfile -t CASES < <(all_cases | while IFS= read -r line; do
  [[ $(field 1 "$line") =~ $ONLY ]] && echo "$line"
done)
[ ${#CASES[@]} -gt 0 ] || { echo "verify_ab.sh: no case matches $ONLY" >&2; exit 2; }

# parallel COMMAND...: runs the command in the background, with at most
# JOBS at once.
parallel() {
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  "$@" &
}

# recordings_of KEY: every recording of the table made from capture KEY.
recordings_of() {
  all_cases | while IFS= read -r line; do field 2 "$line"; done | grep "^$1/" | sort -u
}

# missing KEY: the recordings of KEY not in the corpus.
missing() {
  local r
  for r in $(recordings_of "$1"); do
    ls "$CORPUS/$r".* >/dev/null 2>&1 || echo "$r"
  done
}

# recapture KEY: takes capture KEY again. When its timestamp list is the
# one kept (the test clock makes a capture the same every time), the
# recordings kept stay; otherwise (a capture in real time, another
# plug-in) they go, so that all of a capture's recordings and its list
# belong together.
recapture() {
  local dir=$CORPUS/$1
  [ -f "$dir/ts.txt" ] && mv "$dir/ts.txt" "$dir/ts.kept"
  nice -n 10 "$HERE/corpus.sh" capture "$CORPUS" "$1" || echo "verify_ab.sh: capture $1 failed" >&2
  if [ -f "$dir/ts.kept" ] && ! cmp -s "$dir/ts.txt" "$dir/ts.kept"; then
    echo "verify_ab.sh: capture $1 is not the one kept: all its recordings made again" >&2
    find "$dir" -maxdepth 1 -type f ! -name clean.raw ! -name 'ts*.txt' ! -name capture.err -delete
  fi
  rm -f "$dir/ts.kept"
}

# build_corpus: the recordings of the chosen cases not in the corpus, each
# from its capture taken again. Captures one at a time (the fresh ones run
# in real time), then the encoders, JOBS at once, under nice: the machine
# is shared.
build_corpus() {
  local keys=() key r
  for key in $(for line in "${CASES[@]}"; do field 2 "$line"; done | cut -d/ -f1 | sort -u); do
    [ -f "$CORPUS/$key/ts.txt" ] && [ -z "$(missing "$key")" ] || keys+=("$key")
  done
  [ ${#keys[@]} -gt 0 ] || return 0
  echo "building the corpus in $CORPUS: ${keys[*]}" >&2
  for key in "${keys[@]}"; do recapture "$key"; done
  for key in "${keys[@]}"; do
    for r in $(missing "$key"); do parallel nice -n 10 "$HERE/corpus.sh" record "$CORPUS" "$r"; done
  done
  wait
  for key in "${keys[@]}"; do rm -f "$CORPUS/$key/clean.raw"; done
  echo "$(date -u +%FT%TZ) $TCAP_HOST $(md5sum <"$TCAP_HOST" | cut -c1-12) $TCAP_PLUGIN $(md5sum <"$TCAP_PLUGIN" | cut -c1-12): ${keys[*]}" \
    >>"$CORPUS/BUILT_WITH"
}

# run_all: every chosen case through both builds, JOBS at once.
run_all() {
  local line name build host
  rm -rf "$RESULTS/old" "$RESULTS/new" && mkdir -p "$RESULTS/old" "$RESULTS/new"
  echo "OLD $OLD" >"$RESULTS/builds.txt"
  echo "NEW $NEW" >>"$RESULTS/builds.txt"
  for line in "${CASES[@]}"; do
    name=$(field 1 "$line")
    for build in old new; do
      if [ $build = old ]; then host=$OLD; else host=$NEW; fi
      parallel "$HERE/run_case.sh" "$CORPUS" "$host" "$RESULTS/$build/$name" "$line"
    done
  done
  wait
}

# report: the table (every row into results/table.txt, the changed ones or
# with --all every one on standard output), the reasons of each WRONG row
# shown, and the count of right verdicts.
report() {
  local line name truth ov ook orsn ocpu nv nok nrsn ncpu right_old=0 right_new=0 n=0
  local rows=() notes=()
  for line in "${CASES[@]}"; do
    name=$(field 1 "$line")
    IFS=$'\037' read -r truth ov ook orsn ocpu < <("$HERE/judge.sh" "$line" "$RESULTS/old/$name")
    IFS=$'\037' read -r _ nv nok nrsn ncpu < <("$HERE/judge.sh" "$line" "$RESULTS/new/$name")
    n=$((n + 1))
    [ "$ook" = RIGHT ] && right_old=$((right_old + 1))
    [ "$nok" = RIGHT ] && right_new=$((right_new + 1))
    local row="$name	$truth	$ov	$nv	$ook	$nok	$ocpu	$ncpu"
    echo "$row" >>"$RESULTS/table.tmp"
    [ -n "$orsn" ] && echo "$name OLD: $orsn" >>"$RESULTS/wrong.txt"
    [ -n "$nrsn" ] && echo "$name NEW: $nrsn" >>"$RESULTS/wrong.txt"
    if $ALL || [ "$ov" != "$nv" ] || [ "$ook" != "$nok" ]; then
      rows+=("$row")
      [ -n "$orsn" ] && notes+=("$name OLD: $orsn")
      [ -n "$nrsn" ] && notes+=("$name NEW: $nrsn")
    fi
  done
  local header="case	truth	OLD verdict	NEW verdict	OLD ok	NEW ok	OLD cpu	NEW cpu"
  { echo "$header"; cat "$RESULTS/table.tmp"; } | column -t -s $'\t' >"$RESULTS/table.txt"
  rm -f "$RESULTS/table.tmp"
  if [ ${#rows[@]} -gt 0 ]; then
    printf '%s\n' "$header" "${rows[@]}" | column -t -s $'\t'
    [ ${#notes[@]} -gt 0 ] && printf '\n' && printf '%s\n' "${notes[@]}"
  else
    echo "no verdict differs"
  fi
  echo
  echo "OLD: $right_old of $n right; NEW: $right_new of $n right"
  echo "outputs in $RESULTS/{old,new}/CASE.{out,err,status,cpu,decode,record}; every row in $RESULTS/table.txt"
}

start=$(date +%s)
build_corpus
built=$(date +%s)
rm -f "$RESULTS/wrong.txt" "$RESULTS/table.tmp"
run_all
ran=$(date +%s)
report
echo "corpus build $((built - start)) s, run $((ran - built)) s"
