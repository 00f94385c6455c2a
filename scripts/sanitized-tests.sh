#!/bin/sh
# Builds the unit suites and the parser fuzzing with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build directory of their own, and runs them. Any memory error or undefined behaviour fails the run.
#   scripts/sanitized-tests.sh SOURCE_DIR BUILD_DIR [FUZZ_SECONDS]
set -eu
src=$1
dir=$2
fuzz_seconds=${3:-20}
jobs=$(nproc)

cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEL_SANITIZE=ON >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
suites="torvel_service_engine_tests torvel_answer_quality_tests torvel_hearing_engine_tests
        torvel_document_reader_tests torvel_parser_fuzz_tests torvel_host_tests torvel_audio_tests
        torvel_meetings_tests torvel_capture_tests"
# The document reader's suite starts the sanitized torvel-service as its reading process.
# shellcheck disable=SC2086
cmake --build "$dir" -j "$jobs" --target $suites torvel-service

# Leak reports are off: the engines' libraries (fontconfig, Tesseract, libav) keep caches until exit.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export OMP_THREAD_LIMIT=1
export TORVEL_FUZZ_SECONDS="$fuzz_seconds"
status=0
for suite in $suites; do
  binary=$(find "$dir" -type f -name "$suite" -perm -u+x | head -n 1)
  if [ -z "$binary" ]; then
    echo "sanitized-tests: $suite was not built" >&2
    status=1
    continue
  fi
  echo "== $suite (AddressSanitizer, UndefinedBehaviorSanitizer)"
  if ! "$binary" --gtest_brief=1; then
    status=1
  fi
done
exit $status
