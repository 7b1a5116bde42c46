#!/usr/bin/env bash
# The Debian packages of one build: made with cpack, their control fields and
# contents checked, unpacked into a scratch root (dpkg-deb -x), and the
# installed tcap-host run on the installed plug-in: info, then check. On
# amd64 also gstreamer1.0-tcap: gst-inspect-1.0 and a pipeline with the
# installed element, in process and through the installed tcap-host.
# Arguments: emulator (empty, or qemu-i386), Debian architecture, multiarch
# triplet, the build's CPackConfig.cmake, a scratch folder.
set -u
read -r -a EMU <<<"$1"
ARCH=$2
TRIPLET=$3
CONFIG=$4
WORK=$5
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
FAILURES=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; FAILURES=$((FAILURES + 1)); fi
}

cpack --config "$CONFIG" -B "$WORK/out" >"$WORK/cpack.log" 2>&1
check "cpack: exit 0" test $? -eq 0
deb=$(ls "$WORK"/out/tcap_*_"$ARCH".deb 2>/dev/null)
check "cpack: one package, tcap_VERSION_$ARCH.deb" test "$(wc -w <<<"$deb")" -eq 1
gstdeb=$(ls "$WORK"/out/gstreamer1.0-tcap_*_"$ARCH".deb 2>/dev/null)
if [ "$ARCH" = amd64 ]; then
  check "cpack: gstreamer1.0-tcap_VERSION_amd64.deb" test "$(wc -w <<<"$gstdeb")" -eq 1
else
  check "cpack: no GStreamer package for $ARCH" test -z "$gstdeb"
fi
[ "$FAILURES" -eq 0 ] || { cat "$WORK/cpack.log"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
check "Package: tcap" test "$(field Package)" = tcap
check "Architecture: $ARCH" test "$(field Architecture)" = "$ARCH"
check "Multi-Arch: same" test "$(field Multi-Arch)" = same
check "Depends: libc6 (>= 2.x), libgcc-s1, libstdc++6, libssl3 (got: $(field Depends))" \
  grep -qxE 'libc6 \(>= 2\.[0-9]+\), libgcc-s1 \(>= 3\.0\), libstdc\+\+6 \(>= [0-9]+\), libssl3 \(>= 3\.0\.0\)' <<<"$(field Depends)"
check "a description with a summary and a long text" test "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 5
check "Maintainer: a name and an address (got: $(field Maintainer))" \
  grep -qxE '[^<>@]+ <[^<>@ ]+@[^<>@ ]+\.[a-z]+>' <<<"$(field Maintainer)"

cat >"$WORK/contents.expected" <<LIST
./usr/bin/tcap-host
./usr/include/tcap/entry_points.def
./usr/include/tcap/gettickcount.h
./usr/include/tcap/lin_tcap.h
./usr/lib/$TRIPLET/tcap/libtcap.so
./usr/lib/$TRIPLET/tcap/tcap-host
./usr/share/doc/tcap/copyright
./usr/share/man/man1/tcap-host-capture.1.gz
./usr/share/man/man1/tcap-host-check.1.gz
./usr/share/man/man1/tcap-host-info.1.gz
./usr/share/man/man1/tcap-host-stream.1.gz
./usr/share/man/man1/tcap-host-verify.1.gz
./usr/share/man/man1/tcap-host.1.gz
LIST
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$WORK/contents"
check "contents: the plug-in and host in lib/$TRIPLET/tcap, the headers, the script" diff "$WORK/contents.expected" "$WORK/contents"
check "everything owned by root" test -z "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"

ROOT=$WORK/root
dpkg-deb -x "$deb" "$ROOT"
check "copyright: Debian's machine-readable format, the Expat licence" \
  grep -qx "License: Expat" "$ROOT/usr/share/doc/tcap/copyright"
PLUGIN=$ROOT/usr/lib/$TRIPLET/tcap/libtcap.so
HOST=$ROOT/usr/lib/$TRIPLET/tcap/tcap-host
"${EMU[@]}" "$HOST" info "$PLUGIN" >"$WORK/info.txt"
check "installed tcap-host info: exit 0" test $? -eq 0
check "installed tcap-host info: the vendor and 4 inputs" \
  test "$(grep -cE '^(vendor +Quorvane, Inc\.|inputs +4)$' "$WORK/info.txt")" -eq 2
"${EMU[@]}" "$HOST" check "$PLUGIN" --skip speed >"$WORK/check.txt"
check "installed tcap-host check: exit 0" test $? -eq 0
check "installed tcap-host check: every check passes" grep -qx "25 passed, 0 warnings, 0 failed" "$WORK/check.txt"

# The script in bin runs the host that matches the plug-in's architecture;
# here only where this machine runs the package's programs without help.
if [ ${#EMU[@]} -eq 0 ]; then
  "$ROOT/usr/bin/tcap-host" info "$PLUGIN" >"$WORK/script.txt"
  check "bin/tcap-host: the same table" diff "$WORK/info.txt" "$WORK/script.txt"
fi

# The installed manual pages, through man itself (man-db, which make setup
# installs: a trimmed image without it fails here rather than passing
# unseen). Each command's page names every option its --help lists.
if ! man --version >/dev/null 2>&1; then
  check "man is installed (Debian: man-db)" false
else
  man_page() { MANPATH=$ROOT/usr/share/man MANWIDTH=100 man --warnings=w "$1" 2>"$WORK/man-$1.err" | col -b; }
  man_page tcap-host >"$WORK/man-tcap-host.txt"
  check "man tcap-host: the installed page, every command in its synopsis" \
    test "$(grep -cE '^ +tcap-host (info|capture|check|verify|stream) ' "$WORK/man-tcap-host.txt")" -ge 5
  for command in info capture check verify stream; do
    page=tcap-host-$command
    man_page $page >"$WORK/man-$page.txt"
    check "man $page: renders without warnings, its synopsis" \
      test ! -s "$WORK/man-$page.err" -a "$(grep -c "^ *tcap-host $command" "$WORK/man-$page.txt")" -ge 1
    missing=""
    for option in $("${EMU[@]}" "$HOST" $command --help | grep -oE '^  --[a-z-]+'); do
      grep -qE -- "^ +$option( |$)" "$WORK/man-$page.txt" || missing="$missing $option"
    done
    check "man $page: every option of tcap-host $command --help${missing:+ (missing:$missing)}" test -z "$missing"
  done
fi

# The installed headers and the list of exports, as a host's build uses them.
bits=$([ "$ARCH" = i386 ] && echo -m32 || echo -m64)
cat >"$WORK/host.c" <<'C'
#include <tcap/gettickcount.h>
#include <tcap/lin_tcap.h>
#define TCAP_ENTRY_POINT(name) #name,
#define TCAP_CLOCK_EXPORT(name) #name,
static const char* const kNames[] = {
#include <tcap/entry_points.def>
};
int main(void) { return (int)(sizeof kNames / sizeof kNames[0]) == 22 && sizeof(VideoFormatInfo) == 16 ? 0 : 1; }
C
cc $bits -std=c99 -Wall -Werror -I"$ROOT/usr/include" "$WORK/host.c" -o "$WORK/host" && "${EMU[@]}" "$WORK/host"
check "the installed headers compile as C99 ($bits); entry_points.def lists 22 exports" test $? -eq 0

# The GStreamer element as installed, found through GStreamer's plug-in path.
if [ -n "$gstdeb" ]; then
  gfield() { dpkg-deb -f "$gstdeb" "$1"; }
  version=$(field Version)
  check "gstreamer1.0-tcap: Depends: tcap (= $version) and GStreamer's libraries (got: $(gfield Depends))" \
    grep -qE "^tcap \(= $version\), .*libgstreamer-plugins-base1.0-0.*libgstreamer1.0-0" <<<"$(gfield Depends)"
  check "gstreamer1.0-tcap: Maintainer as tcap's" test "$(gfield Maintainer)" = "$(field Maintainer)"
  printf '%s\n' ./usr/lib/$TRIPLET/gstreamer-1.0/libgsttcap.so ./usr/share/doc/gstreamer1.0-tcap/copyright \
    >"$WORK/gst-contents.expected"
  dpkg-deb -c "$gstdeb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$WORK/gst-contents"
  check "gstreamer1.0-tcap: the element in GStreamer's folder, the copyright" \
    diff "$WORK/gst-contents.expected" "$WORK/gst-contents"
  dpkg-deb -x "$gstdeb" "$ROOT"
  export GST_PLUGIN_SYSTEM_PATH=$ROOT/usr/lib/$TRIPLET/gstreamer-1.0:$(pkg-config --variable=pluginsdir gstreamer-1.0)
  export GST_PLUGIN_PATH= GST_REGISTRY=$WORK/registry.bin
  gst-inspect-1.0 tcapsrc >"$WORK/inspect.txt" 2>&1
  check "installed: gst-inspect-1.0 tcapsrc finds $ROOT/usr/lib/$TRIPLET/gstreamer-1.0/libgsttcap.so" \
    grep -q "Filename  *$ROOT/usr/lib/$TRIPLET/gstreamer-1.0/libgsttcap.so" "$WORK/inspect.txt"
  for isolate in false true; do
    gst-launch-1.0 -q tcapsrc location="$PLUGIN" isolate=$isolate num-buffers=3 ! fakesink >"$WORK/launch.txt" 2>&1
    check "installed: tcapsrc on the installed plug-in, isolate=$isolate (the installed tcap-host)" test $? -eq 0
  done
  gst-launch-1.0 -q tcapsrc location="$PLUGIN" num-buffers=10 ! video/x-raw,width=64,height=48 ! tcapverify ! fakesink \
    >"$WORK/verify.txt" 2>&1
  check "installed: tcapverify passes 10 frames of tcapsrc" test $? -eq 0
fi

if [ "$FAILURES" -ne 0 ]; then
  echo "$FAILURES check(s) failed; files in $WORK"
  exit 1
fi
