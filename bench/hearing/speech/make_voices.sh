#!/usr/bin/env bash
# Speaks a question list in every test voice: OUT/<voice>/NN.wav, one file per line of LIST.
# Voices: natural-sounding statistical voices (flite's slt, rms and awb, festival's HTS slt), robotic
# diphone and formant voices (espeak-ng variants, flite kal16, festival kal and ked), and 8 kHz
# telephone versions of four of them (band-limited to 300–3400 Hz and passed through mu-law, as a
# phone line does). A voice named noise20-V or noise10-V is voice V with pink noise mixed in at 20 or
# 10 dB signal-to-noise ratio (speech level measured over the clip's voiced part). Files already made are
# kept, so a second run costs nothing. A voice may end in @SPEED, a speaking rate relative to the
# voice's own (flite-slt@1.2 speaks a fifth faster, espeak-en-us@0.85 slower).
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
# The interpreter itself, found once: a version manager's python3 wrapper takes seconds to start, and
# the noise is mixed once per clip.
python=$(python3 -c 'import sys; print(sys.executable)')

speak() {  # voice text wav(16 kHz mono)
  local voice=$1 text=$2 wav=$3 speed=1 stretch
  if [[ $voice == *@* ]]; then speed=${voice##*@}; voice=${voice%@*}; fi
  # awk, not a Python start per clip: thousands of clips are spoken on a busy machine.
  stretch=$(awk "BEGIN { printf \"%.3f\", 1 / $speed }")
  case $voice in
    flite-*) flite -voice "${voice#flite-}" --setf duration_stretch="$stretch" -t "$text" -o "$tmp/raw.wav" ;;
    espeak-*) espeak-ng -v "${voice#espeak-}" -s "$(awk "BEGIN { printf \"%.0f\", 160 * $speed }")" -w "$tmp/raw.wav" "$text" ;;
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
  # festival's voices change rate by time stretching, which keeps the pitch: its HTS voice ignores
  # festival's duration setting.
  local tempo=()
  [[ $voice == festival-* && $speed != 1 ]] && tempo=(tempo -s "$speed")
  sox -R -q "$tmp/raw.wav" -r 16000 -c 1 -b 16 "$wav" "${tempo[@]}"
}

# Mixes pink noise into a 16 kHz clip at SNR dB: the noise's RMS is the speech's RMS over its loud
# frames (silence between words does not count) divided by 10^(SNR/20). sox makes the noise (seeded,
# so every run makes the same files); the mixing is exact arithmetic here.
add_noise() {  # in.wav snr out.wav
  local in=$1 snr=$2 out=$3
  # The rate goes before -n: synth counts samples at its input's rate, which is 48 kHz unless set, and
  # the noise would come out a third of the clip's length (and the mix below would cut the speech to it).
  sox -R -q -r 16000 -n -c 1 -b 16 "$tmp/pink.wav" synth "$(soxi -s "$in")s" pinknoise
  "$python" - "$in" "$tmp/pink.wav" "$snr" "$out" <<'PY'
import math, struct, sys, wave
def read(path):
    with wave.open(path) as w:
        n = w.getnframes()
        return struct.unpack('<%dh' % n, w.readframes(n))
speech, noise, snr = read(sys.argv[1]), read(sys.argv[2]), float(sys.argv[3])
if len(noise) != len(speech):
    sys.exit(f"the noise has {len(noise)} samples and the speech {len(speech)}: the mix would cut the speech")
frames = [speech[i:i + 320] for i in range(0, len(speech) - 319, 320)]
levels = sorted(math.sqrt(sum(x * x for x in f) / 320) for f in frames) or [0.0]
loud = [l for l in levels if l > 0.1 * levels[int(len(levels) * 0.95)]] or [1.0]
speech_rms = math.sqrt(sum(l * l for l in loud) / len(loud))
noise_rms = math.sqrt(sum(x * x for x in noise) / max(len(noise), 1)) or 1.0
gain = speech_rms / 10 ** (snr / 20) / noise_rms
mixed = [max(-32768, min(32767, round(s + gain * n))) for s, n in zip(speech, noise)]
with wave.open(sys.argv[4], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
    w.writeframes(struct.pack('<%dh' % len(mixed), *mixed))
PY
}

for voice in "${voices[@]}"; do
  mkdir -p "$out/$voice"
  # Noisy clips made before the noise was as long as the speech hold only its first third: a folder
  # without the stamp is made again.
  if [[ $voice == noise* && ! -e $out/$voice/.full-length ]]; then
    rm -f "$out/$voice"/*.wav
    touch "$out/$voice/.full-length"
  fi
  n=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    wav=$out/$voice/$(printf '%02d' "$n").wav
    [ -s "$wav" ] && continue
    if [[ $voice =~ ^noise([0-9]+)-(.*)$ ]]; then
      speak "${BASH_REMATCH[2]}" "$line" "$tmp/clean.wav"
      add_noise "$tmp/clean.wav" "${BASH_REMATCH[1]}" "$wav"
    elif [[ $voice == tel-* ]]; then
      speak "${voice#tel-}" "$line" "$tmp/wide.wav"
      sox -R -q "$tmp/wide.wav" -r 8000 -t raw -e mu-law "$tmp/line.ul" sinc 300-3400
      sox -R -q -t raw -e mu-law -r 8000 -c 1 "$tmp/line.ul" -b 16 -e signed-integer "$wav"
    else
      speak "$voice" "$line" "$wav"
    fi
  done < "$list"
done
