#!/usr/bin/env bash
# Regenerates the spoken question set (questions/NN.wav, 16 kHz mono) from questions/questions.txt with
# espeak-ng. The WAVs are committed so every run measures the same sound.
set -euo pipefail
cd "$(dirname "$0")/questions"
n=0
while IFS= read -r line; do
  n=$((n + 1))
  name=$(printf '%02d' "$n")
  espeak-ng -v en-us+f3 -s 150 -w "/tmp/q$name.wav" "$line"
  sox "/tmp/q$name.wav" -r 16000 -c 1 -b 16 "$name.wav"
  rm -f "/tmp/q$name.wav"
done < questions.txt
