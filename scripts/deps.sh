#!/usr/bin/env bash
# Installs the system packages zok needs to build, test and run its demo.
# Checks with dpkg first; touches apt only when something is missing.
set -eu

PACKAGES="build-essential cmake pkg-config git
libsdl1.2-compat-dev libgl-dev libvorbis-dev
libgtest-dev libgmock-dev libbenchmark-dev
clang libclang-rt-14-dev
xvfb xauth xdotool imagemagick sox vorbis-tools
libstb-dev libsdl-image1.2-dev libgif-dev gimp-data
libgl1-mesa-dri mesa-utils doxygen
libflac-dev libmpg123-dev libspng-dev libdeflate-dev libpng-dev libturbojpeg0-dev
flac lame mpg123 ffmpeg libjpeg-turbo-progs pngcrush optipng
libsdl-mixer1.2-dev libsndfile1-dev libsoxr-dev libsamplerate0-dev"

missing=""
if command -v dpkg-query >/dev/null 2>&1; then
  for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing="$missing $p"
    fi
  done
else
  missing="$PACKAGES"
fi

[ -z "$missing" ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "zok needs these packages (or your system's equivalents):" >&2
  echo "$missing" | tr ' ' '\n' | sed '/^$/d' >&2
  exit 1
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "installing$missing needs root (no sudo found)" >&2; exit 1
  fi
fi
echo "installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
