#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing.
# Names with an architecture (libc6-dbg:i386) add that architecture to dpkg
# first. Silent when everything is already there.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
native=$(dpkg --print-architecture)
missing=()
foreign=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  missing+=("$p")
  arch=${p##*:}
  if [ "$arch" != "$p" ] && [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    foreign+=("$arch")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}"
for arch in $(printf '%s\n' "${foreign[@]+"${foreign[@]}"}" | sort -u); do
  $sudo dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
lock=(-o DPkg::Lock::Timeout=600)  # waits for another apt run instead of failing
$sudo apt-get "${lock[@]}" update -qq >/dev/null
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
