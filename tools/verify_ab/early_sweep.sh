#!/usr/bin/env bash
# early_sweep.sh TCAP_HOST [BUILD_DIR] [SIZES]: lossless recordings of the
# first seconds of a run, where the waves are weak and a frame's tick count
# is least certain, through verify with and without --exact. For each size,
# each start (0 to 40 s after loading, under the test clock) and 30 and 60
# frames/s, 10 frames are captured once into build/early-sweep, then
# verified as five recordings: counter 2 dropped, counters 5 and 6 dropped,
# counter 3 shown twice, counters 6 and 7 swapped, and the recording that
# starts at counter 4. Prints the cases whose summary does not count
# exactly that (one line each) and how many were right.
set -u
host=$(realpath "$1")
build=$(realpath "${2:-build/x86_64}")
sizes=${3:-32x24 97x61 160x120 320x240 640x480}
work=$build/../early-sweep
mkdir -p "$work"
shift_lib=$build/host/tests/libtcap_clock_shift.so
# cut FILE FIRST COUNT: COUNT frames of FILE from frame FIRST.
cut() { tail -c +$(($2 * fb + 1)) "$1" | head -c $(($3 * fb)); }
# want VARIANT: the summary's counts for that recording.
want() {
  case $1 in
    drop1) echo "1 skipped (dropped frames), 0 repeated (duplicated), 0 out of order" ;;
    drop2) echo "2 skipped (dropped frames), 0 repeated (duplicated), 0 out of order" ;;
    rep) echo "0 skipped (dropped frames), 1 repeated (duplicated), 0 out of order" ;;
    swap) echo "0 skipped (dropped frames), 0 repeated (duplicated), 1 out of order" ;;
    late) echo "0 skipped (dropped frames), 0 repeated (duplicated), 0 out of order" ;;
  esac
}
right=0 all=0
for size in $sizes; do
  fb=$((${size%x*} * ${size#*x} * 3))
  for step in 33 17; do
    for start in 0 500 1500 2500 3500 4500 5500 6500 7500 9000 11000 15000 25000 40000; do
      f=$work/$size-$start-$step.raw
      [ -s "$f" ] || LD_PRELOAD=$shift_lib TCAP_TEST_CLOCK=$start:$step "$host" capture "$build/plugin/libtcap.so" \
        --size "$size" --frames 10 --raw "$f" >/dev/null 2>&1
      { cut "$f" 0 1; cut "$f" 2 8; } >"$work/drop1.raw"
      { cut "$f" 0 4; cut "$f" 6 4; } >"$work/drop2.raw"
      { cut "$f" 0 3; cut "$f" 2 7; } >"$work/rep.raw"
      { cut "$f" 0 5; cut "$f" 6 1; cut "$f" 5 1; cut "$f" 7 3; } >"$work/swap.raw"
      cut "$f" 3 7 >"$work/late.raw"
      for v in drop1 drop2 rep swap late; do
        for mode in --exact ""; do
          summary=$("$host" verify $mode --size "$size" "$work/$v.raw" 2>&1 | grep '^summary')
          all=$((all + 1))
          if [[ $summary == *" 0 corrupted; "*"$(want $v)"* ]]; then
            right=$((right + 1))
          else
            echo "$size ${step}ms $((start / 1000)).$((start % 1000 / 100)) s $v ${mode:-(no option)}: ${summary#summary: }"
          fi
        done
      done
    done
  done
done
echo "$right of $all right"
