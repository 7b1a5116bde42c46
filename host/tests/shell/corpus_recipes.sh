# Recordings of a clean capture through real encoders, each with what the
# pipeline did to it; sourced by corpus.sh. Needs W, H (even), N and
# clean.raw (N frames of W x H bgr24) in the current folder.
# recipe NAME writes NAME.raw, the recording decoded back to bgr24.

FF=(ffmpeg -nostdin -v error -y)
RAWIN=(-f rawvideo -pixel_format bgr24 -video_size "${W}x$H" -framerate 30)
TOBGR=(-f rawvideo -pix_fmt bgr24)

# encode NAME INPUT-OPTIONS... -- CODEC-OPTIONS...: clean.raw (or standard
# input with INPUT "-") through an encoder into a Matroska file, decoded
# back with every frame kept.
through() {
  local name=$1 src=$2
  shift 2
  local pre=() post=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do pre+=("$1"); shift; done
  shift
  post=("$@")
  "${FF[@]}" "${RAWIN[@]}" -i "$src" "${pre[@]}" "${post[@]}" -f matroska "$name.mkv" &&
    "${FF[@]}" -i "$name.mkv" -fps_mode passthrough "${TOBGR[@]}" "$name.raw"
}

# Y'CbCr written with one matrix and range and read back with another,
# through x264 in 4:4:4 (so that only the colours are wrong).
convert() {
  local name=$1 outm=$2 outr=$3 inm=$4 inr=$5
  "${FF[@]}" "${RAWIN[@]}" -i clean.raw -vf "scale=out_color_matrix=$outm:out_range=$outr,format=yuv444p" \
    -f rawvideo "$name.yuv" &&
    "${FF[@]}" -f rawvideo -pixel_format yuv444p -video_size "${W}x$H" -framerate 30 -i "$name.yuv" -c:v libx264 -crf 18 \
      -f matroska "$name.mkv" &&
    "${FF[@]}" -i "$name.mkv" -vf "scale=in_color_matrix=$inm:in_range=$inr" "${TOBGR[@]}" "$name.raw"
}

# The frames of clean.raw by index, in the order given.
pick() { perl -e 'binmode STDIN; binmode STDOUT; $F = shift; push @f, $b while read(STDIN, $b, $F) == $F; print @f[@ARGV]' $((W * H * 3)) "$@" <clean.raw; }

recipe() {
  case $1 in
    # Clean, at each encoder's usual quality.
    x264-420) through "$1" clean.raw -- -c:v libx264 -pix_fmt yuv420p ;;
    x264-420-crf18) through "$1" clean.raw -- -c:v libx264 -crf 18 -pix_fmt yuv420p ;;
    x264-420-crf28) through "$1" clean.raw -- -c:v libx264 -crf 28 -pix_fmt yuv420p ;;
    x264-444) through "$1" clean.raw -- -c:v libx264 -pix_fmt yuv444p ;;
    x265-420) through "$1" clean.raw -- -c:v libx265 -x265-params log-level=none -pix_fmt yuv420p ;;
    vp9-420) through "$1" clean.raw -- -c:v libvpx-vp9 -crf 31 -b:v 0 -pix_fmt yuv420p ;;
    vp9-444) through "$1" clean.raw -- -c:v libvpx-vp9 -crf 31 -b:v 0 -pix_fmt yuv444p ;;
    mjpeg-420) through "$1" clean.raw -- -c:v mjpeg -q:v 3 -pix_fmt yuvj420p ;;
    mjpeg-444) through "$1" clean.raw -- -c:v mjpeg -q:v 3 -pix_fmt yuvj444p ;;
    mpeg2-420) through "$1" clean.raw -- -c:v mpeg2video -q:v 3 -pix_fmt yuv420p ;;
    ffv1-420) through "$1" clean.raw -- -c:v ffv1 -pix_fmt yuv420p ;;
    ffv1-bgr) through "$1" clean.raw -- -c:v ffv1 -pix_fmt bgr0 ;;
    yuv420-only) "${FF[@]}" "${RAWIN[@]}" -i clean.raw -pix_fmt yuv420p -f rawvideo - |
      "${FF[@]}" -f rawvideo -pixel_format yuv420p -video_size "${W}x$H" -i - "${TOBGR[@]}" "$1.raw" ;;
    gst-x264) gst-launch-1.0 -q filesrc location=clean.raw ! rawvideoparse format=bgr width=$W height=$H framerate=30/1 \
        ! videoconvert ! video/x-raw,format=I420 ! x264enc ! video/x-h264,stream-format=byte-stream ! filesink location="$1.h264" >/dev/null &&
      "${FF[@]}" -i "$1.h264" "${TOBGR[@]}" "$1.raw" ;;
    # Colour mistakes.
    bt709-as-601) convert "$1" bt709 tv bt601 tv ;;
    bt601-as-709) convert "$1" bt601 tv bt709 tv ;;
    limited-as-full) convert "$1" bt601 tv bt601 pc ;;
    full-as-limited) convert "$1" bt601 pc bt601 tv ;;
    swapped) "${FF[@]}" -f rawvideo -pixel_format rgb24 -video_size "${W}x$H" -framerate 30 -i clean.raw \
        -c:v libx264 -pix_fmt yuv444p -f matroska "$1.mkv" && "${FF[@]}" -i "$1.mkv" "${TOBGR[@]}" "$1.raw" ;;
    shifted) through "$1" clean.raw -vf "lutrgb=r=val+12:g=val+12:b=val+12" -- -c:v libx264 -pix_fmt yuv444p ;;
    # An 8x8 black square on frames 3, 5 and 7.
    damaged) through "$1" clean.raw -vf "drawbox=x=40:y=24:w=8:h=8:color=black:t=fill:enable='eq(n,3)+eq(n,5)+eq(n,7)'" \
        -- -c:v libx264 -pix_fmt yuv444p ;;
    # Geometry.
    flipped) through "$1" clean.raw -vf vflip -- -c:v libx264 -pix_fmt yuv444p ;;
    scaled) through "$1" clean.raw -vf "crop=iw*7/8:ih*7/8:0:0,scale=$W:$H" -- -c:v libx264 -pix_fmt yuv444p ;;
    letterboxed) through "$1" clean.raw -vf "scale=$W:$((H * 3 / 4)),pad=$W:$H:0:$((H / 8))" -- -c:v libx264 -pix_fmt yuv444p ;;
    # Timing: frames 4 and 5 dropped, frame 8 twice, before encoding.
    dropped) pick 0 1 2 3 6 7 8 9 10 11 | through "$1" - -- -c:v libx264 -pix_fmt yuv420p ;;
    repeated) pick 0 1 2 3 4 5 6 7 8 8 9 10 11 | through "$1" - -- -c:v libx264 -pix_fmt yuv420p ;;
    # Low quality: MPEG-2 at its coarsest quantiser, and at ffmpeg's default
    # 200 kb/s (low only for frames larger than these).
    mpeg2-q31) through "$1" clean.raw -- -c:v mpeg2video -q:v 31 -pix_fmt yuv420p ;;
    mpeg2-200k) through "$1" clean.raw -- -c:v mpeg2video -pix_fmt yuv420p ;;
    *) echo "no recipe $1" >&2; return 1 ;;
  esac
}
