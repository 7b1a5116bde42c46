#!/usr/bin/env bash
# tcapverify in real gst-launch-1.0 pipelines at 320x240: found by
# gst-inspect-1.0; a clean x264 round trip passes; videorate from 30/1 to
# 15/1 fails with an element error naming the skipped counters; a queue
# holding 200 ms between tcapsrc and tcapverify is measured by the paint log;
# a sender and a receiver in two processes, joined by RTP on the loopback,
# report a latency and no fault.
# Arguments: tcap-host, the plug-in, the folder of the stand-in plug-ins, a
# scratch folder (as host/tests/common.sh takes them, without the emulator),
# then the folder of libgsttcap.so.
set -u
source "$(dirname "$0")/../../host/tests/shell/common.sh" "" "$@"
ELEMENT_DIR=$5
cd "$WORK" || exit 1
# Only this build's element, with a registry of its own.
export GST_PLUGIN_PATH=$ELEMENT_DIR GST_REGISTRY=$WORK/registry.bin

SOURCE="tcapsrc location=$PLUGIN"
SIZE="video/x-raw,width=320,height=240"
# The field of the summary message in FILE (gst-launch-1.0 -m's output).
field() { grep -o "tcapverify-summary.*" "$2" | grep -oE "(^|, )$1=\([a-z0-9]+\)[^,;]*" | sed -E 's/.*\)//' | head -1; }
within() { awk "BEGIN { exit !($1 >= $2 && $1 <= $3) }"; }

gst-inspect-1.0 tcapverify >inspect.txt 2>&1
check "gst-inspect-1.0 finds tcapverify in $ELEMENT_DIR/libgsttcap.so" grep -q "Filename  *$ELEMENT_DIR/libgsttcap.so" inspect.txt
for property in mode threshold post-messages fail-on-fault paint-log queue-frames; do
  check "gst-inspect-1.0: property $property" grep -q "^  $property  *:" inspect.txt
done

# A clean round trip through x264 and libav's decoder: every frame above
# the threshold, no counter missing, exit status 0.
gst-launch-1.0 -m $SOURCE num-buffers=45 ! $SIZE,framerate=30/1 ! videoconvert ! \
  x264enc tune=zerolatency speed-preset=ultrafast ! avdec_h264 ! videoconvert ! tcapverify ! fakesink >x264.txt 2>x264.err
check "x264 round trip: exit status 0" test $? -eq 0
check "x264 round trip: passed, no counter skipped" test "$(field passed x264.txt) $(field skipped x264.txt)" = "true 0"
check "x264 round trip: 45 frames, none corrupted" test "$(field frames x264.txt) $(field corrupted x264.txt)" = "45 0"

# A solid input passes as verify judges one: exact, and counted as solid.
gst-launch-1.0 -m $SOURCE input=red num-buffers=10 ! video/x-raw,width=64,height=48 ! tcapverify ! fakesink >red.txt 2>red.err
check "input=red: exit status 0" test $? -eq 0
check "input=red: 10 frames exact, 10 solid" grep -qF 'summary:\ 10\ frames\ 64x48:\ 10\ exact\,\ 0\ corrupted\ \(10\ solid\)' red.txt

# Every other frame dropped: an element error that names the counters.
# (Errors and warnings go to standard error, kept apart from the messages
# throughout: written into one file, a line could land inside another.)
gst-launch-1.0 -m $SOURCE num-buffers=30 ! $SIZE,framerate=30/1 ! videorate ! video/x-raw,framerate=15/1 ! \
  tcapverify ! fakesink >videorate.txt 2>videorate.err
check "videorate 30/1 to 15/1: exit status 1" test $? -eq 1
check "videorate 30/1 to 15/1: the error names skipped counters" \
  grep -qE "^ERROR: from element .*tcapverify0: tcapverify: counters skipped: ([0-9]+, )+" videorate.err
check "videorate 30/1 to 15/1: the summary counts them" test "$(field skipped videorate.txt)" -gt 0
# fail-on-fault=false: the same summary, and no error.
gst-launch-1.0 -m $SOURCE num-buffers=30 ! $SIZE,framerate=30/1 ! videorate ! video/x-raw,framerate=15/1 ! \
  tcapverify fail-on-fault=false ! fakesink >videorate-report.txt 2>videorate-report.err
check "videorate with fail-on-fault=false: exit status 0, passed false" test "$? $(field passed videorate-report.txt)" = "0 false"

# A queue that releases a frame once the frames it holds span 200 ms: at
# 60 frames/s it holds each frame 200 ms less one period (16.7 ms).
gst-launch-1.0 -m $SOURCE num-buffers=120 paint-log=queue.paint ! $SIZE,framerate=60/1 ! \
  queue min-threshold-time=200000000 ! tcapverify paint-log=queue.paint ! fakesink >queue.txt 2>queue.err
check "queue of 200 ms: exit status 0" test $? -eq 0
check "queue of 200 ms: the paint log has a line per buffer" test "$(wc -l <queue.paint)" -eq 120
median=$(field latency-median-ms queue.txt)
check "queue of 200 ms: median latency 200 +- 25 ms (${median:-none})" within "${median:-0}" 175 225

# Two processes over RTP on the loopback: the receiver ends on SIGINT (-e:
# with an end of stream, so that tcapverify reports).
port=$((20000 + RANDOM % 20000))
gst-launch-1.0 -e -m udpsrc port=$port address=127.0.0.1 \
  caps="application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96" ! rtph264depay ! avdec_h264 ! \
  videoconvert ! tcapverify paint-log=rtp.paint ! fakesink >receiver.txt 2>receiver.err &
receiver=$!
sleep 1
gst-launch-1.0 -q $SOURCE num-buffers=60 paint-log=rtp.paint ! $SIZE,framerate=30/1 ! videoconvert ! \
  x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! rtph264pay config-interval=1 ! \
  udpsink host=127.0.0.1 port=$port >sender.txt 2>&1
check "RTP sender: exit status 0" test $? -eq 0
sleep 0.5
kill -INT $receiver
wait $receiver
check "RTP receiver: exit status 0" test $? -eq 0
check "RTP receiver: passed" test "$(field passed receiver.txt)" = "true"
check "RTP receiver: a latency for frames ($(field latency-frames receiver.txt) of 60)" \
  test "$(field latency-frames receiver.txt)" -ge 10
median=$(field latency-median-ms receiver.txt)
check "RTP receiver: a median latency above 0 and below 1 s (${median:-none} ms)" within "${median:-0}" 0.001 1000

finish
