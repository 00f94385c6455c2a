#!/usr/bin/env bash
# Prints the figures of the service's hearing and seeing. Builds the benches in BUILD_DIR (default
# build) first. VERBOSE=1 also prints each recognised sentence; an argument runs one part only:
#   speech    word error rate of every set against the general English model alone, and the
#             real-time factor (speech_bench.cpp); exits non-zero when a set is heard worse than with
#             the general model alone. Sets: the interview questions (speech/test_questions.txt) and
#             questions of other fields (speech/fields_questions.txt) in natural, robotic and 8 kHz
#             telephone voices and with pink noise at 20 and 10 dB SNR; pocketsphinx-testdata's human
#             recordings. Every third clip is held back from tuning; both parts are printed.
#   session   CV-specific questions with and without the session's model
#   speakers  the speaker split with a voice sample
#   ocr       the OCR of rendered coding problems (hearing_bench.cpp)
#             Trials: PART=tuning|held-back, EVERY=k (every k-th clip), SETS=text (sets whose name holds
#             it), THREADS=n, BASELINE=no (skip the general model), DUMP=file (each clip's hearings),
#             and the recogniser's settings (see settings_from_env in speech_bench.cpp).
# The test voices are spoken once into VOICES_DIR (default /tmp/torvel-voices) by speech/make_voices.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
VOICES_DIR=${VOICES_DIR:-/tmp/torvel-voices}
part=${1:-}
cmake --build "$BUILD_DIR" --target torvel_hearing_bench torvel_speech_bench -j 2 >/dev/null
export OMP_THREAD_LIMIT=1
here=bench/hearing
voices() { "$here/speech/make_voices.sh" "$@"; }
if [ -z "$part" ] || [ "$part" = speech ]; then
  for list in test fields; do
    voices "$here/speech/${list}_questions.txt" "$VOICES_DIR/$list"
    for v in flite-slt flite-rms flite-awb festival-slt-hts espeak-en-us+m3; do
      voices "$here/speech/${list}_questions.txt" "$VOICES_DIR/$list" "noise20-$v" "noise10-$v"
    done
  done
fi
if [ -z "$part" ] || [ "$part" = speakers ]; then
  # Two more espeak-ng variants for the pairs of one synthesiser.
  for list in test sample; do
    file=$here/speech/${list}_questions.txt
    [ $list = sample ] && file=$here/speech/voice_sample.txt
    voices "$file" "$VOICES_DIR/$list"
    voices "$file" "$VOICES_DIR/$list" espeak-en-us+m1 espeak-en-us+f2
  done
fi
if [ -z "$part" ] || [ "$part" = session ]; then
  voices "$here/speech/session/questions.txt" "$VOICES_DIR/session" flite-slt flite-rms festival-slt-hts \
    espeak-en-us+m3 tel-flite-slt
fi
for p in speech session speakers; do
  if [ -z "$part" ] || [ "$part" = $p ]; then "$BUILD_DIR/service/tests/torvel_speech_bench" "$here" "$VOICES_DIR" $p; fi
done
if [ -z "$part" ] || [ "$part" = ocr ]; then "$BUILD_DIR/service/tests/torvel_hearing_bench" "$here" ocr; fi
