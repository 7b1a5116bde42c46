#!/usr/bin/env bash
# tcap-host verify --lossy on recordings that real encoders make: a capture
# of a host that loaded the plug-in a minute ago (waves at strength, 30
# frames/s), through ffmpeg's and GStreamer's encoders in 4:2:0 and 4:4:4,
# with colour, damage, geometry and timing faults planted on the way
# (corpus_recipes.sh). Clean recordings pass at the default threshold; each
# planted fault is named on the frames it hit; nothing else is claimed, and
# no recording gets a dropped, repeated or reordered frame it does not have.
set -u
source "$(dirname "$0")/common.sh" "$@"
cd "$WORK" || exit 1

W=160 H=120 N=12
F=$((W * H * 3))
# Under an emulator (the i386 build) verify runs ten times slower: there a
# few recordings stand for each kind, the x86-64 builds run them all.
if [ -n "${EMU[*]}" ]; then FULL=false; else FULL=true; fi
# full NAME...: the names to run, all of them or the first only.
full() { if $FULL; then echo "$@"; else echo "$1"; fi; }
full_lines() { if $FULL; then cat; else head -1; fi; }
SHIFT=$FAKES/libtcap_clock_shift.so
# capture ARGS...: tcap-host capture with the wall clock a minute on after
# Start_Source and 32 ms per frame (see fakes/clock_shift.cpp). gcc's
# AddressSanitizer is a shared library that wants to come first: the
# preloaded clock may stand before it, as it interposes nothing of its.
capture() {
  if [ -n "${EMU[*]}" ]; then
    QEMU_SET_ENV=LD_PRELOAD=$SHIFT TCAP_TEST_CLOCK=60000:16 host capture "$PLUGIN" --size ${W}x$H "$@"
  else
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
      LD_PRELOAD=$SHIFT TCAP_TEST_CLOCK=60000:16 host capture "$PLUGIN" --size ${W}x$H "$@"
  fi
}
capture --frames $N --raw clean.raw --timestamps ts.txt 2>capture.err
check "capture: exit 0" test $? -eq 0
check "capture: the waves at strength (T1 about a minute)" grep -q "^0 6[0-9][0-9][0-9][0-9] " ts.txt
# The test clock starts at a whole second, so every capture has the same
# tick counts and pictures, and the verdicts below do not hang on when the
# corpus was made (an x265 recording made 900 ms later was below the
# threshold on four frames).
capture --frames 2 --timestamps again.txt 2>/dev/null
check "capture: the same timestamps and pictures on every run" cmp -s again.txt <(head -3 ts.txt)
source "$(dirname "$0")/corpus_recipes.sh"

# lossy NAME [ARGS...]: NAME.raw verified with --lossy into NAME.out; sets STATUS.
lossy() {
  local name=$1
  shift
  host verify --size ${W}x$H --lossy "$@" "$name.raw" >"$name.out" 2>"$name.err"
  STATUS=$?
}
# expect_lines NAME FILE STATUS PATTERN...: the exit status, and a line
# matching each extended regular expression; a pattern starting with ! must
# match no line.
expect_lines() {
  local name=$1 out=$2 want=$3
  shift 3
  check "$name: exit $want" test "$STATUS" -eq "$want"
  expect_patterns "$name" "$out" "$@"
}
# expect_patterns NAME FILE PATTERN...: the same, whatever the exit status.
expect_patterns() {
  local name=$1 out=$2
  shift 2
  for pattern in "$@"; do
    if [ "${pattern:0:1}" = "!" ]; then
      check "$name: no line matches ${pattern:1}" bash -c '! grep -qE -- "$1" "$2"' _ "${pattern:1}" "$out"
    else
      check "$name: $pattern" grep -qE -- "$pattern" "$out"
    fi
  done
}
NO_TIMING_FAULT="0 skipped \(dropped frames\), 0 repeated \(duplicated\), 0 out of order"
INVENTED="!^frame .*(skipped|repeats counter|out of order:)"

# Clean, at each encoder's usual quality: every frame above the default
# threshold, in order.
for r in $(full x264-420 x264-444 vp9-420 mjpeg-420 mpeg2-420 gst-x264 yuv420-only ffv1-bgr); do
  recipe $r 2>$r.recipe.err || { check "$r: recorded" false; continue; }
  lossy $r
  expect_lines "$r clean" $r.out 0 "^summary: $N frames ${W}x$H: $N above the threshold, 0 corrupted; counters 1 to $N: $NO_TIMING_FAULT;"
done
# x265 at its default (crf 28) leaves some frames of the plasma near 29 dB,
# where the neighbouring counter may fit nearly as well: every frame above
# the threshold, found in order or left ambiguous, nothing named.
if $FULL; then
  recipe x265-420 2>x265-420.recipe.err
  lossy x265-420
  expect_lines "x265-420 clean" x265-420.out 0 "^summary: $N frames ${W}x$H: $N above the threshold, 0 corrupted; counters [0-9]+ to [0-9]+: $NO_TIMING_FAULT;" \
    "!^frame .*(damaged: |colours: |not identified)" "$INVENTED"
fi

# Colour mistakes: named on the frames and over the run, with the fitted
# transform; no timing fault.
while IFS='|' read -r r name; do
  recipe $r 2>$r.recipe.err || { check "$r: recorded" false; continue; }
  lossy $r
  expect_lines "$r" $r.out 1 "^frame    5  d 6 .*; colours: $name \(RGB" \
    "^colours over the run: recorded = R' = .* of painted; $name \(RGB" "$NO_TIMING_FAULT" "$INVENTED"
done < <(full_lines <<'EOF'
limited-as-full|limited-range video read as full range
bt709-as-601|BT.709 colours read as BT.601
bt601-as-709|BT.601 colours read as BT.709
full-as-limited|full-range video read as limited range
shifted|levels shifted by \+1[0-4]
EOF
)
recipe swapped 2>swapped.recipe.err
lossy swapped
expect_lines "swapped" swapped.out 1 "^frame    3  d 4 .* red and blue swapped; Y [0-9.]+, " \
  "^faults: red and blue swapped in $N frames from frame 0$" "$NO_TIMING_FAULT" "$INVENTED"
if $FULL; then
  recipe flipped 2>flipped.recipe.err
  lossy flipped
  expect_lines "flipped" flipped.out 1 "^frame    3  d 4 .* vertically flipped; Y [0-9.]+, " \
    "^faults: vertically flipped in $N frames from frame 0$" "$NO_TIMING_FAULT" "$INVENTED"
fi

# An 8x8 black square at (40, 24) on frames 3, 5 and 7, in the block at
# (32, 16): located there, on those frames only.
if $FULL; then
recipe damaged 2>damaged.recipe.err
lossy damaged
expect_lines "damaged" damaged.out 1 "^frame    3  d 4 .*; damaged: 1 block in \(32, 16\)-\(47, 31\), worst [0-9.]+ dB" \
  "^frame    5  d 6 .*; damaged: 1 block in \(32, 16\)-\(47, 31\)" "^frame    7  d 8 .*; damaged: 1 block in \(32, 16\)-\(47, 31\)" \
  "[0-9]+ below the threshold, 3 damaged" "$NO_TIMING_FAULT" "$INVENTED"
check "damaged: three frames damaged" test "$(grep -c 'damaged: ' damaged.out)" -eq 3
fi

# Timing: frames lost or doubled before encoding, found by counter; with
# the timestamp list (read by counter, not by position) as well.
recipe dropped 2>dropped.recipe.err && recipe repeated 2>repeated.recipe.err
lossy dropped
expect_lines "dropped" dropped.out 1 "^frame    4  d 7 .*; counters 5 to 6 skipped \(2 frames dropped\)$" \
  "counters 1 to $N: 2 skipped \(dropped frames\), 0 repeated \(duplicated\), 0 out of order"
lossy dropped --timestamps ts.txt
expect_lines "dropped, with the timestamps" dropped.out 1 "^frame    4  d 7 .*; counters 5 to 6 skipped \(2 frames dropped\)$" \
  "counters 1 to $N: 2 skipped \(dropped frames\), 0 repeated"
# The last 8 frames of a 60-frame 640x480 capture through x264, with the
# capture's whole list: read by counter, not by position. Under this test
# clock the list's first timestamp gives a wrong time offset, so the first
# frame fits poorly within the list's bounds; it is looked for everywhere
# too, surveying as a search without the list would; without --lossy as
# well, since the first frame is no byte-exact one.
if $FULL; then
  W=640 H=480 capture --frames 60 --raw - --timestamps vga.ts 2>/dev/null | tail -c $((8 * 640 * 480 * 3)) |
    "${FF[@]}" -f rawvideo -pixel_format bgr24 -video_size 640x480 -framerate 30 -i - -c:v libx264 -pix_fmt yuv420p -f matroska - |
    "${FF[@]}" -i - -fps_mode passthrough "${TOBGR[@]}" vga-tail.raw
  for mode in --lossy ""; do
    host verify --size 640x480 $mode --timestamps vga.ts vga-tail.raw >vga-tail.out 2>/dev/null
    STATUS=$?
    expect_lines "the last 8 frames, with the whole list, ${mode:-no mode option}" vga-tail.out 0 \
      "^summary: 8 frames 640x480: 8 above the threshold, 0 corrupted; counters 53 to 60: $NO_TIMING_FAULT;"
  done
fi
lossy repeated
expect_lines "repeated" repeated.out 1 "^frame    9  d 9 .*; repeats counter 9 \(duplicated frame\)$" \
  "counters 1 to $N: 0 skipped \(dropped frames\), 1 repeated \(duplicated\), 0 out of order"

# A long gap: 30 frames lost between two runs of six, found again by
# counter and tick count.
if $FULL; then
capture --frames 48 --raw long.raw 2>/dev/null
perl -e 'binmode STDIN; binmode STDOUT; $F = shift; push @f, $b while read(STDIN, $b, $F) == $F; print @f[0..5, 36..41]' $F <long.raw |
  "${FF[@]}" "${RAWIN[@]}" -i - -c:v libx264 -pix_fmt yuv420p -f matroska - | "${FF[@]}" -i - -fps_mode passthrough "${TOBGR[@]}" gap.raw
lossy gap
expect_lines "a gap of 30 frames" gap.out 1 "^frame    6  d 37 .*; counters 7 to 36 skipped \(30 frames dropped\)$" \
  "counters 1 to 42: 30 skipped \(dropped frames\), 0 repeated \(duplicated\), 0 out of order"
fi

# A host a minute and 1800 frames into its run: found from scratch, far
# beyond the first thousand counters.
if $FULL; then
capture --frames 1812 --raw - 2>/dev/null | tail -c $((N * F)) >late.raw
"${FF[@]}" "${RAWIN[@]}" -i late.raw -c:v libx264 -pix_fmt yuv420p -f matroska - | "${FF[@]}" -i - "${TOBGR[@]}" late-x264.raw
lossy late-x264
# At 160x120 with the waves at strength a frame or two may come out
# ambiguous (a neighbour within the margin): an honest "cannot tell" about
# its place, which fails nothing.
expect_lines "1800 frames in" late-x264.out 0 "^frame    0  d 1801 " "^frame   11  d 1812 " \
  "^summary: $N frames ${W}x$H: $N above the threshold, 0 corrupted; counters 1801 to 1812: $NO_TIMING_FAULT;" "$INVENTED"
fi

# Without --lossy: no frame is byte-exact, so every frame is judged per
# plane and placed as with --lossy, and the summary says the recording is
# lossy. With --exact: every frame corrupted, against its closest painting,
# never placed; nothing claimed.
host verify --size ${W}x$H x264-420.raw >auto.out 2>&1
STATUS=$?
expect_lines "x264-420 without --lossy" auto.out 0 \
  "^summary: $N frames ${W}x$H: $N above the threshold, 0 corrupted; counters 1 to $N: $NO_TIMING_FAULT; a lossy recording: 0 of $N frames byte-exact, the others judged per plane;"
host verify --size ${W}x$H --exact x264-420.raw >exact.out 2>&1
STATUS=$?
expect_lines "x264-420 with --exact" exact.out 1 \
  "^frame    4  not byte-exact: the closest painting, d 5 T1 [0-9]+, scores Y [0-9.]+, .*; it looks like lossy coding .*; without --exact it is judged per plane$" \
  "not placed in the sequence: 0 ambiguous, 0 not identified, $N not byte-exact" "$INVENTED"

# Not the plasma as painted: every frame not identified, no timing claimed,
# and the geometry named once after the summary: "scaled" is the top left
# 7/8 of each frame scaled back up, "letterboxed" the frame squeezed to 3/4
# of its height between black bars of H/8 rows. The scales are read to
# about a percent: 8/7 may come out as 1.14 or 1.15.
while IFS='|' read -r r geometry; do
  recipe $r 2>$r.recipe.err || { check "$r: recorded" false; continue; }
  lossy $r
  expect_lines "$r" $r.out 1 "^frame    [0-9]+  not identified: " "not placed in the sequence: 0 ambiguous, $N not identified" \
    "!^frame +[0-9]+  d [0-9]+ " "$INVENTED" "^geometry: the frames look $geometry$"
done <<EOF
scaled|like the plasma scaled by about 1\.1[45] across and 1\.1[45] down \(a picture of about 1[34][0-9]x10[3-6] shown at ${W}x$H\)
letterboxed|letterboxed: rows 0-$((H / 8 - 1)) and $((H * 7 / 8))-$((H - 1)) flat black; the picture between is the plasma scaled by about 1\.00 across and 0\.7[4-6] down \(a picture of about ${W}x1(19|2[01]) shown at ${W}x$((H * 3 / 4))\)
EOF

# Low quality: below the threshold, and still no timing fault.
if $FULL; then
recipe mpeg2-q31 2>mpeg2-q31.recipe.err
lossy mpeg2-q31
expect_lines "MPEG-2 at its coarsest" mpeg2-q31.out 1 "below the threshold \(28 dB\)" "$INVENTED"
fi

# A clean frame whose strip cannot tell thousands of tick counts apart: a
# fresh plug-in's counter 129, 4.3 s in, at 1280x720 through x264 (frame 128
# of such a capture, as ffmpeg decoded it to 4:2:0, kept losslessly). The
# tick count the strip settles on leaves 8 blocks far off across the frame;
# others of its interval do not, so no damage may be named.
if $FULL; then
  "${FF[@]}" -i "$(dirname "$0")/../fixtures/fresh-720p-x264-frame-129.mkv" "${TOBGR[@]}" fresh-frame.raw
  host verify --size 1280x720 --lossy fresh-frame.raw >fresh-frame.out 2>&1
  STATUS=$?
  expect_lines "a fresh frame whose strip fits a wide interval" fresh-frame.out 0 \
    "^frame    0  d 129 " "!damaged"
fi

# A clean frame whose worst block, at the frame's bottom edge, is some 21.5 dB
# worse than its median one: counter 31 of a capture a minute into a run at
# 1280x720 through SVT-AV1 (frame 30, as ffmpeg decoded it to 4:2:0, kept
# losslessly). Damage is a block 25 dB worse than the median: coding loss
# at an edge is not named.
if $FULL; then
  "${FF[@]}" -i "$(dirname "$0")/../fixtures/720p-svtav1-frame-31.mkv" "${TOBGR[@]}" edge-frame.raw
  host verify --size 1280x720 --lossy edge-frame.raw >edge-frame.out 2>&1
  STATUS=$?
  expect_lines "coding loss at the frame's edge" edge-frame.out 0 "^frame    0  d 31 " "!damaged"
fi

finish
