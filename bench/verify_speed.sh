#!/usr/bin/env bash
# verify_speed.sh BUILD_DIR: what tcap-host verify costs against ffmpeg's
# own checks of the same frames, whole processes, user + system CPU, in one
# run. The recording is the one people check most: 1920x1080, a minute
# into a run (under the test clock), 60 frames, through x264 4:2:0 at its
# default quality.
#   exact:  verify --exact of the capture  vs  ffmpeg -f framemd5 of it
#   lossy:  verify --lossy of the decoded x264 recording  vs  ffmpeg's psnr
#           filter handed the x264 recording and the capture (aligned)
#   damaged: verify --exact of the capture with a 60x40 black box drawn on
#           every frame (an overlay in the pipeline)  vs  framemd5 of it
# Each pair is timed three times, alternating; the ratio of the medians.
set -u
build=$1
host=$build/host/tcap-host
plugin=$build/plugin/libtcap.so
shift_lib=$build/host/tests/libtcap_clock_shift.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -v error -y)

LD_PRELOAD=$shift_lib TCAP_TEST_CLOCK=60000:16 "$host" capture "$plugin" --size 1920x1080 --frames 60 \
  --raw "$work/capture.raw" 2>/dev/null || { echo "verify_speed.sh: the capture failed"; exit 1; }
raw=(-f rawvideo -pixel_format bgr24 -video_size 1920x1080 -framerate 30)
"${ff[@]}" "${raw[@]}" -i "$work/capture.raw" -c:v libx264 -pix_fmt yuv420p "$work/x264.mkv"
"${ff[@]}" -i "$work/x264.mkv" -f rawvideo -pix_fmt bgr24 "$work/x264.raw"
"${ff[@]}" "${raw[@]}" -i "$work/capture.raw" -vf drawbox=x=900:y=500:w=60:h=40:color=black:t=fill \
  -f rawvideo -pix_fmt bgr24 "$work/damaged.raw"

# cpu COMMAND...: its user + system CPU seconds (time's last line: a
# command that reports faults exits with 1, which time notes first).
cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
  tail -n 1 "$work/time" | awk '{ printf "%.3f\n", $1 + $2 }'
}
median() { sort -n | sed -n 2p; }
# pair NAME OURS THEIRS: three timings of each, alternating, and the ratio.
pair() {
  local name=$1 ours=$2 theirs=$3 a=() b=()
  for _ in 1 2 3; do
    a+=("$(eval "cpu $ours")")
    b+=("$(eval "cpu $theirs")")
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  printf '%-52s %7.2f s  %7.2f s  %5.2fx\n' "$name" "$ma" "$mb" "$(echo "$ma / $mb" | bc -l)"
}

printf '%-52s %9s  %9s  %6s\n' "60 frames 1920x1080, T1 near 61 s" "verify" "ffmpeg" "ratio"
pair "exact: --exact vs framemd5" \
  "\"$host\" verify --size 1920x1080 --exact \"$work/capture.raw\"" \
  "${ff[*]} ${raw[*]} -i \"$work/capture.raw\" -f framemd5 -"
pair "lossy: x264 4:2:0, --lossy vs the psnr filter" \
  "\"$host\" verify --size 1920x1080 --lossy \"$work/x264.raw\"" \
  "${ff[*]} -i \"$work/x264.mkv\" ${raw[*]} -i \"$work/capture.raw\" -lavfi '[0][1]psnr' -f null -"
pair "damaged: a box on every frame, --exact vs framemd5" \
  "\"$host\" verify --size 1920x1080 --exact \"$work/damaged.raw\"" \
  "${ff[*]} ${raw[*]} -i \"$work/damaged.raw\" -f framemd5 -"
