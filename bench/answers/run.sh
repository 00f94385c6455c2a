#!/usr/bin/env bash
# Prints the figures of question detection (F1 on the labelled interviewer lines) and of the built-in
# answers (CV fact used, on topic, first-person spoken: judged by rule on the CV-grounded question
# sets). -v also prints every missed line and every answer with its faults.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target torvel_answers_bench -j 2 >/dev/null
"$BUILD_DIR/service/tests/torvel_answers_bench" "$@"
