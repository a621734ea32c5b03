#!/bin/sh
# Writes the C++ blocks of the README's tour into one function, so that the build compiles them against the
# headers and a snippet that no longer matches the library fails the build. Usage: tour.sh README.md OUT.cpp
set -eu
{
  echo '// Generated from README.md by tests/readme/tour.sh.'
  echo '#include <zok.h>'
  echo '#include <cstdio>'
  echo '// What the tour takes from the game around it.'
  echo 'void Tour(int argc, char** argv, ZOKImage* sky, ZOKImage* sprite, ZOKPal* palette, ZOKImage& sheet,'
  echo '          ZOKChar& glyph, int x, int y) {'
  awk '/^## A short tour/ { tour = 1; next }
       tour && /^## / { exit }
       tour && /^```cpp$/ { code = 1; next }
       code && /^```$/ { code = 0; next }
       code { print "    " $0 }' "$1"
  echo '}'
} >"$2.tmp"
mv "$2.tmp" "$2"
