#!/usr/bin/env bash
# Prints the figures of question detection (F1 on the labelled interviewer lines), of the built-in
# answers (CV fact used, on topic, first-person spoken: judged by rule on the CV-grounded question
# sets), and of the typed interviews of bench/interviews (judged a question, usable answer, per field,
# held-back third apart, with the CV as text, PDF and DOCX). -v also prints every miss with its faults.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target torvel_answers_bench torvel_interviews_bench -j 2 >/dev/null
"$BUILD_DIR/service/tests/torvel_answers_bench" "$@"
forms=$(mktemp -d)
trap 'rm -rf "$forms"' EXIT
if command -v chromium >/dev/null; then
  python3 bench/answers/make_cv_forms.py "$forms"
  "$BUILD_DIR/service/tests/torvel_interviews_bench" --forms "$forms" "$@"
else
  echo "chromium is missing: the interviews run with the text CVs only" >&2
  "$BUILD_DIR/service/tests/torvel_interviews_bench" "$@"
fi
