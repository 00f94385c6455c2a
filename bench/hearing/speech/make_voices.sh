#!/usr/bin/env bash
# Speaks a question list in every test voice: OUT/<voice>/NN.wav, one file per line of LIST.
# Voices: natural-sounding statistical voices (flite's slt, rms and awb, festival's HTS slt), robotic
# diphone and formant voices (espeak-ng variants, flite kal16, festival kal and ked), and 8 kHz
# telephone versions of four of them (band-limited to 300–3400 Hz and passed through mu-law, as a
# phone line does). Files already made are kept, so a second run costs nothing.
# Usage: make_voices.sh LIST OUT [VOICE...]   (no VOICE: all of them)
set -euo pipefail
list=$1
out=$2
shift 2
all=(flite-slt flite-rms flite-awb festival-slt-hts espeak-en-us espeak-en-us+m3 espeak-en-us+f3 espeak-en-gb+m2
     flite-kal16 festival-kal festival-ked tel-flite-slt tel-flite-rms tel-espeak-en-us+m3 tel-festival-kal)
voices=("$@")
[ ${#voices[@]} -gt 0 ] || voices=("${all[@]}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

speak() {  # voice text wav(16 kHz mono)
  local voice=$1 text=$2 wav=$3
  case $voice in
    flite-*) flite -voice "${voice#flite-}" -t "$text" -o "$tmp/raw.wav" ;;
    espeak-*) espeak-ng -v "${voice#espeak-}" -s 160 -w "$tmp/raw.wav" "$text" ;;
    festival-*)
      local fv
      case ${voice#festival-} in
        slt-hts) fv=voice_cmu_us_slt_arctic_hts ;;
        kal) fv=voice_kal_diphone ;;
        ked) fv=voice_ked_diphone ;;
      esac
      printf '%s\n' "$text" > "$tmp/text.txt"
      text2wave -eval "($fv)" "$tmp/text.txt" -o "$tmp/raw.wav" ;;
  esac
  sox -R -q "$tmp/raw.wav" -r 16000 -c 1 -b 16 "$wav"
}

for voice in "${voices[@]}"; do
  mkdir -p "$out/$voice"
  n=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    wav=$out/$voice/$(printf '%02d' "$n").wav
    [ -s "$wav" ] && continue
    if [[ $voice == tel-* ]]; then
      speak "${voice#tel-}" "$line" "$tmp/wide.wav"
      sox -R -q "$tmp/wide.wav" -r 8000 -t raw -e mu-law "$tmp/line.ul" sinc 300-3400
      sox -R -q -t raw -e mu-law -r 8000 -c 1 "$tmp/line.ul" -b 16 -e signed-integer "$wav"
    else
      speak "$voice" "$line" "$wav"
    fi
  done < "$list"
done
