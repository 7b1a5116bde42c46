#!/usr/bin/env bash
# tcapsrc in real gst-launch-1.0 pipelines: found by gst-inspect-1.0; frames
# byte-exact through videoconvert (checked by tcap-host verify); buffer times,
# offsets and packet timestamps; live pacing; the i386 plug-in through the
# bridge; every error as an element error; a plug-in that crashes, in
# process and isolated.
# Arguments: tcap-host, the plug-in, the folder of the stand-in plug-ins, a
# scratch folder (as host/tests/common.sh takes them, without the emulator),
# then the folder of libgsttcap.so and record_frames.
set -u
source "$(dirname "$0")/../../host/tests/shell/common.sh" "" "$@"
ELEMENT_DIR=$5
RECORD=$6
cd "$WORK" || exit 1
# Only this build's element, with a registry of its own.
export GST_PLUGIN_PATH=$ELEMENT_DIR GST_REGISTRY=$WORK/registry.bin

# The sibling i386 build, which make test builds first.
BUILD_I386=$ELEMENT_DIR/../../i386
PLUGIN_I386=$BUILD_I386/plugin/libtcap.so

launch() { gst-launch-1.0 -q "$@"; }
# Verbose: caps and identity's lines (which -q would hide).
launch_verbose() { gst-launch-1.0 -v "$@"; }

gst-inspect-1.0 tcapsrc >inspect.txt 2>&1
check "gst-inspect-1.0 finds tcapsrc in $ELEMENT_DIR/libgsttcap.so" grep -q "Filename  *$ELEMENT_DIR/libgsttcap.so" inspect.txt
for property in location input is-live num-buffers isolate tcap-host vendor description plugin-version input-names paint-log; do
  check "gst-inspect-1.0: property $property" grep -q "^  $property  *:" inspect.txt
done
check "gst-inspect-1.0: caps video/x-raw, BGR" grep -qE "^ +format: BGR$" inspect.txt

# record NAME PIPELINE: the frames at the pipeline's end (an appsink) as
# packed bgr24 in NAME.bgr, the packet timestamps in NAME.stamps.
record() { "$RECORD" "$2 ! appsink name=sink" "$1.bgr" "$1.stamps"; }
# verify_recording NAME WxH N: tcap-host verify finds N frames, every one
# exact, no counter skipped, with each tick count bound by its timestamp.
verify_recording() {
  host verify --size "$2" --timestamps "$1.stamps" "$1.bgr" >"$1.verify" 2>&1 &&
    grep -q "^summary: $3 frames $2: $3 exact, 0 corrupted; counters 1 to $3: 0 skipped" "$1.verify"
}

# 20 frames through videoconvert into BGRA and back into BGR, at a width
# whose rows GStreamer pads (90: 270 bytes a row, 272 in its buffers) and
# one without; live, not live, and through a tcap-host child.
while read -r name w h options; do
  record $name "tcapsrc location=$PLUGIN num-buffers=20 $options ! video/x-raw,width=$w,height=$h ! videoconvert ! \
    video/x-raw,format=BGRA ! videoconvert ! video/x-raw,format=BGR"
  check "$name: ${w}x$h $options: the pipeline runs to its end" test $? -eq 0
  check "$name: tcap-host verify --timestamps: 20 frames exact" verify_recording $name ${w}x$h 20
done <<CASES
plasma320 320 240 is-live=false
plasma90 90 60
isolated90 90 60 isolate=true
CASES

# A solid input by name; rows of 3 bytes padded to 4.
record green "tcapsrc location=$PLUGIN num-buffers=3 input=GREEN ! video/x-raw,width=1,height=5 ! videoconvert ! \
  video/x-raw,format=BGRA"
host verify --size 1x5 green.bgr >green.verify 2>&1
check "input=GREEN at 1x5: 3 frames of solid green" test "$(grep -c 'solid Green exact' green.verify)" -eq 3

# The README's recording, as written there: through gst-launch-1.0 into a
# lossless file, decoded by ffmpeg, verified.
launch tcapsrc location="$PLUGIN" num-buffers=20 ! video/x-raw,width=90,height=60,framerate=30/1 ! \
  videoconvert ! video/x-raw,format=BGRx ! avimux ! filesink location=recording.avi 2>/dev/null
ffmpeg -nostdin -v error -i recording.avi -fps_mode passthrough -f rawvideo -pix_fmt bgr24 recording.bgr
host verify --size 90x60 recording.bgr >recording.verify 2>&1
check "gst-launch-1.0 ... avimux: 20 frames that tcap-host verify finds exact" \
  grep -q "^summary: 20 frames 90x60: 20 exact, 0 corrupted" recording.verify

# Buffer times, offsets and the packet timestamp meta, as identity prints them.
launch_verbose tcapsrc location="$PLUGIN" num-buffers=5 ! video/x-raw,width=64,height=48,framerate=25/1 ! \
  identity silent=false ! fakesink >identity.txt 2>&1
# "pts ns, duration ns, offset, offset_end" per buffer.
sed -nE 's/.*chain.* pts: 0:([0-9]+):([0-9.]+), duration: 0:00:([0-9.]+), offset: ([0-9]+), offset_end: +([0-9]+),.*/\1 \2 \3 \4 \5/p' \
  identity.txt | awk '{ printf "%d %d %d %d\n", ($1 * 60 + $2) * 1e9 + 0.5, $3 * 1e9 + 0.5, $4, $5 }' >times.txt
check "5 buffers of 40 ms each, offsets 0 to 4" \
  test "$(awk '{ print $2, $3, $4 }' times.txt | tr '\n' ' ')" = "40000000 0 1 40000000 1 2 40000000 2 3 40000000 3 4 40000000 4 5 "
check "running times 40 ms apart, the first within 100 ms of the start" \
  awk 'NR == 1 { first = $1; ok = first < 1e8 } NR > 1 { ok = ok && $1 - first == (NR - 1) * 40000000 } END { exit !(ok && NR == 5) }' times.txt
check "every buffer carries the packet timestamp (GstReferenceTimestampMeta)" \
  test "$(grep -c 'chain.*meta: GstReferenceTimestampMeta' identity.txt)" -eq 5
check "caps when downstream does not care: 640x480 at 30/1, BGR, 1/1 pixels" \
  grep -q 'caps = video/x-raw, format=(string)BGR, width=(int)640, height=(int)480, framerate=(fraction)30/1, pixel-aspect-ratio=(fraction)1/1' \
  <(launch_verbose tcapsrc location="$PLUGIN" num-buffers=1 ! fakesink 2>&1)

# do-timestamp=true leaves the element's times: DTS is PTS.
launch_verbose tcapsrc location="$PLUGIN" num-buffers=5 do-timestamp=true ! video/x-raw,width=64,height=48 ! \
  identity silent=false ! fakesink >do-timestamp.txt 2>&1
check "do-timestamp=true: 5 buffers, each with its DTS equal to its PTS" test "$(sed -nE \
  's/.*chain.* dts: ([0-9:.]+), pts: ([0-9:.]+),.*/\1 \2/p' do-timestamp.txt | awk '$1 == $2' | wc -l)" -eq 5

# paint-log: a line per buffer, the counter painted (1 on) and the wall-clock
# microseconds Read_Packet returned at, rising within the run.
start_us=$(($(date +%s%N) / 1000))
launch tcapsrc location="$PLUGIN" num-buffers=10 paint-log=paint.log ! video/x-raw,width=64,height=48,framerate=20/1 ! fakesink
end_us=$(($(date +%s%N) / 1000))
check "paint-log: counters 1 to 10, one a line" test "$(cut -d' ' -f1 paint.log | tr '\n' ' ')" = "1 2 3 4 5 6 7 8 9 10 "
check "paint-log: times rising, within the run" awk -v start="$start_us" -v end="$end_us" \
  '{ if (!((NR == 1 || $2 >= t) && $2 >= start && $2 <= end)) bad = 1; t = $2 } END { exit !(NR == 10 && !bad) }' paint.log
launch tcapsrc location="$PLUGIN" num-buffers=1 paint-log=$WORK/none/paint.log ! fakesink >paint-error.txt 2>&1
check "paint-log in a folder that does not exist: an element error naming it" \
  grep -q "^ERROR: from element .*tcapsrc0: cannot write the paint log $WORK/none/paint.log: No such file or directory" paint-error.txt

# Two elements on one plug-in in one process, at two sizes: each has its own
# session (the GstHarness tests check their inputs and sizes frame by frame).
launch tcapsrc location="$PLUGIN" input=red num-buffers=30 ! video/x-raw,width=320,height=240 ! fakesink \
  tcapsrc location="$PLUGIN" input=green num-buffers=30 ! video/x-raw,width=160,height=120 ! fakesink >two.txt 2>&1
check "two elements on one plug-in at 320x240 and 160x120: both run to their end" test $? -eq 0

# Live: paced at the caps' rate on the pipeline clock (16 frames at 20/1:
# the last is due 0.75 s after the first). Not live: as fast as it goes.
seconds() { local start=$EPOCHREALTIME; "$@" >/dev/null 2>&1; awk "BEGIN { print $EPOCHREALTIME - $start }"; }
within() { awk "BEGIN { exit !($1 >= $2 && $1 < $3) }"; }
live=$(seconds launch tcapsrc location="$PLUGIN" num-buffers=16 ! video/x-raw,width=64,height=48,framerate=20/1 ! fakesink sync=false)
check "live at 20/1: 16 frames take 0.75 s and a little ($live s)" within "$live" 0.74 1.5
fast=$(seconds launch tcapsrc location="$PLUGIN" is-live=false num-buffers=16 ! video/x-raw,width=64,height=48,framerate=1/1 ! fakesink sync=false)
check "is-live=false at 1/1: 16 frames without waiting ($fast s)" within "$fast" 0 1.5

# Errors: each an element error that names the file and the reason. Errors
# while starting end gst-launch-1.0 with status 255, while streaming with 1.
FAKE_CRASH=$FAKES/libtcap_fake_read_crashes.so
while IFS='|' read -r what options caps message; do
  launch tcapsrc $options num-buffers=5 ! ${caps:-video/x-raw} ! fakesink >error.txt 2>&1
  status=$?
  check "error: $what: exit status non-zero (got $status)" test $status -ne 0
  check "error: $what: '$message'" grep -qE "^ERROR: from element .*tcapsrc0: $message" error.txt
done <<CASES
no location||||No plug-in to load: set the location property
a missing library|location=$WORK/none.so||$WORK/none.so: cannot load the plug-in: cannot open shared object file: No such file or directory
not a library|location=$WORK/inspect.txt||$WORK/inspect.txt: cannot load the plug-in: .*invalid ELF header
a missing entry point|location=$FAKES/libtcap_fake_missing.so||$FAKES/libtcap_fake_missing.so: not a complete tcap plug-in: missing entry points Stop_Source, Read_Packet
an input it does not list|location=$PLUGIN input=purple||$PLUGIN: unknown input 'purple'; the plug-in's inputs are 0 Psychadelic, 1 Red, 2 Green, 3 Blue
an input index it does not list|location=$PLUGIN input=4||$PLUGIN: unknown input '4'
a refused size|location=$PLUGIN|video/x-raw,width=40000,height=20000|$PLUGIN: the plug-in refuses the size 40000x20000 \(Set_Video_Format answered 0\)
a Read_Packet that fails|location=$FAKES/libtcap_fake_read_fails.so||$FAKES/libtcap_fake_read_fails.so: Read_Packet answered 7
a Read_Packet that fails, isolated|location=$FAKES/libtcap_fake_read_fails.so isolate=true||$FAKES/libtcap_fake_read_fails.so: Read_Packet answered 7
a wrong data size|location=$FAKES/libtcap_fake_short.so||$FAKES/libtcap_fake_short.so: the packet says 921597 bytes, the frame has 921600
a missing library, isolated|location=$WORK/none.so isolate=true||$WORK/none.so: cannot load the plug-in
a missing tcap-host|location=$PLUGIN isolate=true tcap-host=$WORK/none||$PLUGIN: cannot run $WORK/none to load it: No such file or directory
a crash, isolated|location=$FAKE_CRASH isolate=true||$FAKE_CRASH: the plug-in's process \(.*tcap-host stream, pid [0-9]+\) died of SIGSEGV \(Segmentation fault\)
CASES

# A plug-in that stops answering, isolated: the pipeline still stops (on
# SIGINT, as Ctrl-C stops gst-launch-1.0), and the child is ended.
FAKE_HANG=$FAKES/libtcap_fake_read_hangs.so
gst-launch-1.0 -q tcapsrc location="$FAKE_HANG" isolate=true ! fakesink >hang.txt 2>&1 &
launcher=$!
sleep 1
child=$(pgrep -P $launcher)
check "a plug-in that hangs, isolated: its tcap-host child runs" test -n "$child"
kill -INT $launcher
for _ in $(seq 50); do kill -0 $launcher 2>/dev/null || break; sleep 0.1; done
check "a plug-in that hangs, isolated: gst-launch-1.0 stops within 5 s of SIGINT" test "$(kill -0 $launcher 2>&1; echo $?)" != 0
kill -KILL $launcher 2>/dev/null
wait $launcher 2>/dev/null
check "a plug-in that hangs, isolated: its child ended too" test -z "$(ps -o pid= -p "${child:-0}")"
[ -n "$child" ] && kill -KILL $child 2>/dev/null

# In process, the same crash takes the pipeline's process with it: what
# isolate=true is for.
launch --no-fault tcapsrc location="$FAKE_CRASH" num-buffers=5 ! fakesink >crash.txt 2>&1
status=$?
check "a crash in process: gst-launch-1.0 dies of SIGSEGV (exit $status)" test $status -eq 139

# The i386 plug-in in this 64-bit pipeline, through the sibling build's tcap-host.
if [ -f "$PLUGIN_I386" ]; then
  record i386 "tcapsrc location=$PLUGIN_I386 num-buffers=20 ! video/x-raw,width=90,height=60 ! videoconvert ! \
    video/x-raw,format=BGRA"
  check "i386 plug-in: the pipeline runs to its end" test $? -eq 0
  check "i386 plug-in: tcap-host verify --timestamps: 20 frames exact" verify_recording i386 90x60 20
  CRASH_I386=$BUILD_I386/host/tests/libtcap_fake_read_crashes.so
  launch tcapsrc location="$CRASH_I386" num-buffers=5 ! fakesink >crash-i386.txt 2>&1
  check "i386 plug-in that crashes: an element error naming it and SIGSEGV" \
    grep -qE "^ERROR: from element .*: $CRASH_I386: the plug-in's process \(.*/i386/host/tcap-host stream, pid [0-9]+\) died of SIGSEGV" crash-i386.txt
else
  echo "FAIL  no i386 build beside this one ($PLUGIN_I386): build the i386 preset first (make test does)"
  FAILURES=$((FAILURES + 1))
fi

finish
