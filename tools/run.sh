#!/usr/bin/env bash
# Installs what is missing, builds Gainbird (release) and starts the desktop program; arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DGAINBIRD_WERROR=ON >/dev/null
cmake --build build/release -j"$(nproc 2>/dev/null || echo 2)" --target gainbird
exec build/release/bin/gainbird "$@"
