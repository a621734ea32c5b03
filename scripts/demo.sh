#!/usr/bin/env bash
# Installs what is missing, builds zok and runs its example program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DZOK_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec build/examples/demo "$@"
