#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds a small game against it twice,
# with pkg-config and with find_package(zok), then runs both programs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
prefix=$(mktemp -d /tmp/zokpkg.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
libdir=$(dirname "$(find "$prefix/usr" -name 'zok.pc' | head -n1)")/..
test -L "$libdir/libzok.so" && test -e "$libdir/libzok.so.0"
readelf -d "$libdir/libzok.so.0" | grep -q 'SONAME.*libzok.so.0'
test -f "$prefix/usr/include/zok/zok.h"

export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
# shellcheck disable=SC2046
g++ -std=c++17 -Wall -Wextra -Werror -o "$prefix/game-pc" tests/package/game.cpp $(pkg-config --cflags --libs zok)
"$prefix/game-pc"

cmake -S tests/package -B "$prefix/cmake-build" -DCMAKE_PREFIX_PATH="$prefix/usr" >/dev/null
cmake --build "$prefix/cmake-build" >/dev/null
"$prefix/cmake-build/game"
echo "packaging: pkg-config and find_package consumers built and ran"
