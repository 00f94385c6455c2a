#!/usr/bin/env bash
# Prints the echo canceller's figures: ERLE over recorded voices (pocketsphinx-testdata) and espeak-ng
# voices, at delays of 30-330 ms and echo volumes of 25-100 %, and its CPU per second of audio.
# usage: bench/echo/run.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target torvel_echo_bench -j2 >/dev/null
voices="$(mktemp -d)"
trap 'rm -rf "$voices"' EXIT
data=/usr/share/pocketsphinx/test/data
sox -R "$data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav" "$data/librivox/sense_and_sensibility_01_austen_64kb-0920.wav" "$voices/reader.wav"
sox -R -t raw -r 16000 -e signed -b 16 -c 1 "$data/goforward.raw" "$voices/goforward.wav" repeat 2
text="Tell me about a project you are proud of, what you built, and why it mattered to the people who used it."
for v in en-us+f2 en-us+m3 en-gb+f4 en+m7; do
  espeak-ng -v "$v" -s 150 -w "$voices/raw-$v.wav" "$text"
  sox -R "$voices/raw-$v.wav" -r 16000 -b 16 -c 1 "$voices/$v.wav"
done
"$build/media/audio/torvel_echo_bench" "$voices/reader.wav" "$voices/goforward.wav" "$voices"/en*.wav
