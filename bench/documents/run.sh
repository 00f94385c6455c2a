#!/usr/bin/env bash
# Live transcription while scanned PDFs are read: bench/documents/run.sh
# (build first: make build, or cmake --build build --target torvel_documents_bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TORVEL_BUILD_DIR:-$root/build}
cmake --build "$build" --target torvel_documents_bench -j 2 >/dev/null
OMP_THREAD_LIMIT=1 "$build/service/tests/torvel_documents_bench"
