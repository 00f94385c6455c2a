#!/usr/bin/env bash
# End to end: the interviewer's spoken questions of the interview sets (bench/interviews) through a real
# torvel-service's routes, to answers judged usable or not (see e2e.py for what is measured and how).
# Builds torvel-service in BUILD_DIR (default build) first. Spoken clips and the CVs' DOCX and PDF forms
# are kept in E2E_DIR (default /tmp/torvel-e2e), so a second run only listens.
#   bench/e2e/run.sh            the quick matrix: every line in three renderings, one session per CV form
#   bench/e2e/run.sh --full     every line in every voice, rate and condition (hours on 2 cores)
#   bench/e2e/run.sh --typed    the written lines, no speech
#   -v prints every line of the tuning part that went wrong (-vv the held-back lines too);
#   --fields data,nursing runs some fields only.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target torvel-service -j 2 >/dev/null
exec python3 bench/e2e/e2e.py --service "$BUILD_DIR/service/torvel-service" --work "${E2E_DIR:-/tmp/torvel-e2e}" "$@"
