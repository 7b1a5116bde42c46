#!/usr/bin/env bash
# Builds one piece of verify_ab's corpus. Two commands:
#   corpus.sh capture DIR KEY         capture KEY into DIR/KEY (clean.raw, ts.txt)
#   corpus.sh record DIR KEY/RECIPE   DIR/KEY/clean.raw through RECIPE into
#                                     DIR/KEY/RECIPE.EXT (an encoded file, or
#                                     NAME.raw for the 160x120 recipes)
#   corpus.sh size KEY                "WxH FRAMES" of KEY's recordings
# Captures use TCAP_HOST and TCAP_PLUGIN, with the test clock
# TCAP_CLOCK_SHIFT preloaded unless the capture is "fresh" (real time).
# verify_ab.sh runs it under nice: the machine is shared.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
RECIPES=$HERE/../../host/tests/shell/corpus_recipes.sh

# capture_of KEY: "SIZE FRAMES CLOCK FPS KEEP" of the capture behind KEY.
# CLOCK is the test clock's SKIP_MS:STEP_MS, or "fresh" for a capture in
# real time from a freshly loaded plug-in; KEEP is how many frames at the
# end are kept (0: all), for a recording that starts late in a run.
capture_of() {
  case $1 in
    q12) echo 160x120 12 60000:16 30 0 ;;
    q48) echo 160x120 48 60000:16 30 0 ;;
    vga) echo 640x480 60 60000:16 30 0 ;;
    vga90) echo 640x480 90 60000:16 30 0 ;;
    late1800) echo 640x480 1860 60000:16 30 60 ;;
    hd30) echo 1280x720 60 60000:16 30 0 ;;
    hd60) echo 1280x720 60 60000:8 60 0 ;;
    fhd30) echo 1920x1080 60 60000:16 30 0 ;;
    fhd60) echo 1920x1080 60 60000:8 60 0 ;;
    fhdlate) echo 1920x1080 60 98000:16 30 0 ;;
    hd60long) echo 1280x720 600 1000:8 60 0 ;;
    vgafresh) echo 640x480 120 fresh 30 0 ;;
    hdfresh) echo 1280x720 120 fresh 30 0 ;;
    hdfresh10) echo 1280x720 300 fresh 30 0 ;;
    # Small frames in the first seconds of a run, where the waves are weak
    # but no longer flat: a host that loaded the plug-in 4 or 5 s before.
    early4) echo 160x120 12 4000:33 30 0 ;;
    early5) echo 160x120 12 5000:33 30 0 ;;
    early4small) echo 80x60 14 4000:33 30 9 ;;
    # The same from a cold start that is not counter 1 or not near the
    # expected tick count: 5.5 s in; 320x240 from counter 4 at 2.5 s, where
    # the waves are under a tenth of a pixel; 80x60 at 6 s.
    early45) echo 160x120 10 4500:33 30 0 ;;
    early15late) echo 320x240 10 1500:33 30 7 ;;
    early6small) echo 80x60 12 6000:33 30 0 ;;
    *) echo "corpus.sh: no capture $1" >&2; return 1 ;;
  esac
}

# take_capture KEY: clean.raw and ts.txt in the current folder. A fresh
# capture runs at its frame rate in real time; the others run as fast as the
# plug-in paints, under the test clock. With KEEP, only the last KEEP frames
# are written to clean.raw (the timestamp list still has every frame).
take_capture() {
  local line size frames clock fps keep
  line=$(capture_of "$1") || return 1
  read -r size frames clock fps keep <<<"$line"
  local w=${size%x*} h=${size#*x}
  local cmd=("$TCAP_HOST" capture "$TCAP_PLUGIN" --size "$size" --frames "$frames" --raw - --timestamps ts.txt)
  if [ "$clock" = fresh ]; then
    cmd+=(--fps "$fps")
  else
    cmd=(env LD_PRELOAD="$TCAP_CLOCK_SHIFT" TCAP_TEST_CLOCK="$clock" "${cmd[@]}")
  fi
  if [ "$keep" -gt 0 ]; then
    "${cmd[@]}" 2>capture.err | tail -c $((keep * w * h * 3)) >clean.raw
  else
    "${cmd[@]}" 2>capture.err >clean.raw
  fi
}

# pick INDEX...: the frames of clean.raw by index, in the order given.
pick() {
  perl -e 'binmode STDIN; binmode STDOUT; $F = shift; push @f, $b while read(STDIN, $b, $F) == $F; print @f[@ARGV]' \
    $((W * H * 3)) "$@" <clean.raw
}

# encode OUT SOURCE INPUT-OPTIONS... -- CODEC-OPTIONS...: SOURCE (a raw
# bgr24 file, or - for standard input) at the capture's size and rate
# through an encoder into OUT, its container chosen by OUT's extension.
encode() {
  local out=$1 src=$2
  shift 2
  local pre=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do pre+=("$1"); shift; done
  shift
  ffmpeg -nostdin -v error -y -f rawvideo -pixel_format bgr24 -video_size "${W}x$H" -framerate "$FPS" \
    -i "$src" "${pre[@]}" "$@" "$out"
}

# gst_x264 OUT [ELEMENTS...]: clean.raw through GStreamer's x264enc (4:2:0)
# into an H.264 byte stream, with optional elements before the conversion.
gst_x264() {
  local out=$1
  shift
  gst-launch-1.0 -q filesrc location=clean.raw \
    ! rawvideoparse format=bgr width="$W" height="$H" framerate="$FPS/1" "$@" \
    ! videoconvert ! video/x-raw,format=I420 ! x264enc ! video/x-h264,stream-format=byte-stream \
    ! filesink location="$out" >/dev/null
}

# seq_but FIRST LAST SKIP...: the indices FIRST to LAST without those given.
seq_but() {
  local first=$1 last=$2
  shift 2
  seq "$first" "$last" | grep -vxF -f <(printf '%s\n' "$@" -1)
}

X264=(-c:v libx264 -pix_fmt yuv420p)
# record RECIPE: writes RECIPE.EXT in the current folder from clean.raw.
record() {
  case $1 in
    # Clean, each encoder at its default or usual quality.
    x264-420) encode "$1.mkv" clean.raw -- "${X264[@]}" ;;
    x264-mp4) encode "$1.mp4" clean.raw -- "${X264[@]}" ;;
    x264-10bit) encode "$1.mkv" clean.raw -- -c:v libx264 -pix_fmt yuv420p10le ;;
    x264-444) encode "$1.mkv" clean.raw -- -c:v libx264 -pix_fmt yuv444p ;;
    x265) encode "$1.mkv" clean.raw -- -c:v libx265 -x265-params log-level=none -pix_fmt yuv420p ;;
    # VP8 at constant quality (its default of 256 kb/s is far too low for HD).
    vp8) encode "$1.webm" clean.raw -- -c:v libvpx -crf 10 -b:v 20M -cpu-used 4 -pix_fmt yuv420p ;;
    vp9) encode "$1.webm" clean.raw -- -c:v libvpx-vp9 -crf 31 -b:v 0 -row-mt 1 -cpu-used 4 -pix_fmt yuv420p ;;
    svtav1) encode "$1.mkv" clean.raw -- -c:v libsvtav1 -preset 10 -pix_fmt yuv420p -svtav1-params log-level=0 ;;
    # libaom is slow: its first 20 frames only.
    aom) encode "$1.mkv" clean.raw -- -frames:v 20 -c:v libaom-av1 -cpu-used 8 -pix_fmt yuv420p ;;
    mpeg4) encode "$1.mp4" clean.raw -- -c:v mpeg4 -q:v 3 -pix_fmt yuv420p ;;
    mjpeg) encode "$1.avi" clean.raw -- -c:v mjpeg -q:v 3 -pix_fmt yuvj420p ;;
    prores) encode "$1.mov" clean.raw -- -c:v prores_ks -pix_fmt yuv422p10le ;;
    # The dnxhd encoder tags its stream BT.709, while ffmpeg converts RGB
    # with BT.601 unless told: dnxhr is a real BT.601-read-as-BT.709
    # mistake; dnxhr-709 converts with the matrix the stream is tagged with.
    dnxhr) encode "$1.mov" clean.raw -- -c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p ;;
    dnxhr-709) encode "$1.mov" clean.raw -vf scale=out_color_matrix=bt709 -- -c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p ;;
    ffv1-420) encode "$1.mkv" clean.raw -- -c:v ffv1 -pix_fmt yuv420p ;;
    ffv1-bgr0) encode "$1.mkv" clean.raw -- -c:v ffv1 -pix_fmt bgr0 ;;
    # Lossless, with counter 3 dropped (index 2).
    ffv1-drop3) pick $(seq_but 0 $((N - 1)) 2) | encode "$1.mkv" - -- -c:v ffv1 -pix_fmt bgr0 ;;
    ffv1-swap45) pick $(seq 0 3) 5 4 $(seq 6 $((N - 1))) | encode "$1.mkv" - -- -c:v ffv1 -pix_fmt bgr0 ;;
    gst-x264) gst_x264 "$1.h264" ;;
    # Timing faults before encoding (counter = index + 1): frames 20 and 21
    # dropped; frame 30 shown three times; frames 30 and 31 (counters 31
    # and 32) exchanged.
    drop2) pick $(seq_but 0 $((N - 1)) 20 21) | encode "$1.mkv" - -- "${X264[@]}" ;;
    rep3) pick $(seq 0 30) 30 30 $(seq 31 $((N - 1))) | encode "$1.mkv" - -- "${X264[@]}" ;;
    swap3132) pick $(seq 0 29) 31 30 $(seq 32 $((N - 1))) | encode "$1.mkv" - -- "${X264[@]}" ;;
    # 30 frames/s made 60 by repeating frames, in GStreamer and in ffmpeg;
    # and ffmpeg's -r 60, which into Matroska repeats nothing.
    gst-videorate60) gst_x264 "$1.h264" ! videorate ! "video/x-raw,framerate=60/1" ;;
    ffmpeg-fps60) encode "$1.mkv" clean.raw -vf fps=60 -- "${X264[@]}" ;;
    ffmpeg-r60) encode "$1.mkv" clean.raw -- -r 60 "${X264[@]}" ;;
    # An 8x8 black square at (200, 120), in the 16x16 block at (192, 112),
    # on frames 10, 20 and 30 of a 4:4:4 recording.
    damage3) encode "$1.mkv" clean.raw \
      -vf "drawbox=x=200:y=120:w=8:h=8:color=black:t=fill:enable='eq(n,10)+eq(n,20)+eq(n,30)'" \
      -- -c:v libx264 -pix_fmt yuv444p ;;
    # The centre 7/8 of each frame scaled back up to the whole size.
    centre-crop) encode "$1.mkv" clean.raw -vf "crop=iw*7/8:ih*7/8,scale=$W:$H" -- -c:v libx264 -pix_fmt yuv444p ;;
    # Lossless, with counters 11 and 12 dropped, 20 twice, 21 and 22
    # exchanged (indices 10, 11 gone; 19 twice; 21 before 20).
    ffv1-faults) pick $(seq 0 9) $(seq 12 19) 19 21 20 $(seq 22 $((N - 1))) | encode "$1.mkv" - -- -c:v ffv1 -pix_fmt bgr0 ;;
    # The last 60 frames of the capture: a recording started after the capture.
    tail-x264) pick $(seq $((N - 60)) $((N - 1))) | encode "$1.mkv" - -- "${X264[@]}" ;;
    # Frames 0-5 and 36-41: a gap of 30 frames.
    gap) pick 0 1 2 3 4 5 36 37 38 39 40 41 | encode "$1.mkv" - -- "${X264[@]}" ;;
    *) echo "corpus.sh: no recipe $1" >&2; return 1 ;;
  esac
}

# build KEY RECIPE: the 160x120 capture (q12) goes through the recipes of
# tcap-host's corpus test, as that test uses them; the others through record.
build() {
  if [ "$1" = q12 ]; then
    (source "$RECIPES" && recipe "$2")
  else
    record "$2"
  fi
}

# output KEY RECIPE: the file a build leaves as the recording: NAME.raw
# from the corpus test's recipes (decoded already, small enough to keep),
# else the one file record wrote.
output() {
  if [ "$1" = q12 ]; then echo "$2.raw"; else ls "$2".* | grep -v '\.log$'; fi
}

# timestamp_lists: beside ts.txt (the capture's own list) the list trimmed
# to a recording of the capture's last 60 frames, its lines as they were
# (ts-tail.txt) and numbered again from 0 (ts-tail0.txt).
timestamp_lists() {
  { head -1 ts.txt; tail -n 60 ts.txt; } >ts-tail.txt
  awk 'NR == 1 { print; next } { $1 = NR - 2; print }' ts-tail.txt >ts-tail0.txt
}

main() {
  local cmd=$1 dir=${2:-} what=${3:-$2}
  local key=${what%%/*} line size frames clock fps keep
  line=$(capture_of "$key") || exit 1
  read -r size frames clock fps keep <<<"$line"
  W=${size%x*} H=${size#*x} FPS=$fps
  N=$frames
  [ "$keep" -gt 0 ] && N=$keep
  export W H N
  if [ "$cmd" = size ]; then echo "$size $N"; return; fi
  mkdir -p "$dir/$key" && cd "$dir/$key" || exit 1
  case $cmd in
    capture) take_capture "$key" && timestamp_lists ;;
    record)
      # Built in a folder of its own (the recipes leave files behind), and
      # moved into place only when done, so that an interrupted build is
      # made again next time.
      local recipe=${what#*/} tmp
      tmp=$(mktemp -d "tmp.$recipe.XXXX") && cd "$tmp" && ln -s ../clean.raw clean.raw || exit 1
      if build "$key" "$recipe" 2>"$recipe.log"; then
        mv "$(output "$key" "$recipe")" .. && cd .. && rm -rf "$tmp"
      else
        echo "corpus.sh: $what failed: $(tail -3 "$recipe.log")" >&2
        exit 1
      fi
      ;;
    *) echo "corpus.sh: unknown command $cmd" >&2; exit 2 ;;
  esac
}

main "$@"
