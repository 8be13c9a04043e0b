#!/usr/bin/env bash
# Installs the build dependencies that are missing, builds everything and
# runs the whole test suite. This is the command CI runs. With every package
# present it needs no sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --if-missing
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
