#!/usr/bin/env bash
# Prints the figures of the service's hearing and seeing. Builds the benches in BUILD_DIR (default
# build) first. VERBOSE=1 also prints each recognised sentence; an argument runs one part only:
#   speech    word error rate per voice and real-time factor (speech_bench.cpp)
#   session   CV-specific questions with and without the session's model
#   speakers  the speaker split with a voice sample
#   ocr       the OCR of rendered coding problems (hearing_bench.cpp)
# The test voices are spoken once into VOICES_DIR (default /tmp/torvel-voices) by speech/make_voices.sh.
# SET=dev measures the development questions instead of the held-out test questions.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
VOICES_DIR=${VOICES_DIR:-/tmp/torvel-voices}
SET=${SET:-test}
part=${1:-}
cmake --build "$BUILD_DIR" --target torvel_hearing_bench torvel_speech_bench -j 2 >/dev/null
export OMP_THREAD_LIMIT=1
here=bench/hearing
voices() { "$here/speech/make_voices.sh" "$@"; }
if [ -z "$part" ] || [ "$part" = speech ] || [ "$part" = speakers ]; then
  voices "$here/speech/${SET}_questions.txt" "$VOICES_DIR/$SET"
fi
if [ -z "$part" ] || [ "$part" = speakers ]; then
  voices "$here/speech/test_questions.txt" "$VOICES_DIR/test"
  voices "$here/speech/voice_sample.txt" "$VOICES_DIR/sample"
fi
if [ -z "$part" ] || [ "$part" = session ]; then
  voices "$here/speech/session/questions.txt" "$VOICES_DIR/session" flite-slt flite-rms festival-slt-hts \
    espeak-en-us+m3 tel-flite-slt
fi
for p in speech session speakers; do
  if [ -z "$part" ] || [ "$part" = $p ]; then "$BUILD_DIR/service/tests/torvel_speech_bench" "$here" "$VOICES_DIR" $p "$SET"; fi
done
if [ -z "$part" ] || [ "$part" = ocr ]; then "$BUILD_DIR/service/tests/torvel_hearing_bench" "$here" ocr; fi
