#!/usr/bin/env bash
# Installs what is missing, builds zok and its demo game, and runs the game. Options go to the game
# (scripts/demo.sh --gl, scripts/demo.sh --help). Without a display the game plays itself for a few seconds
# and says where it wrote its screenshot and sound.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DZOK_BUILD_TESTS=OFF -DZOK_BUILD_EXAMPLES=ON -DZOK_BUILD_TOOLS=ON >/dev/null
cmake --build build -j"$(nproc)"
exec build/examples/demo/zokdemo "$@"
