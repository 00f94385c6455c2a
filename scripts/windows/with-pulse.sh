#!/usr/bin/env bash
# Runs a command (a Windows test under wine-run.sh) beside a private PulseAudio server, which Wine's
# audio driver uses for WASAPI: two null sinks, "Speakers" (the default, playing a 440 Hz tone) and
# "Headset", whose "Monitor of …" sources are Wine's capture endpoints.
#
#   scripts/windows/with-pulse.sh COMMAND [ARGUMENTS...]
set -euo pipefail

dir="$(mktemp -d /tmp/torvel-wine-pulse-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

export PULSE_SERVER="unix:$dir/native" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" XDG_RUNTIME_DIR="$dir"
echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native" >"$dir/server.pa"
HOME="$dir" pulseaudio --daemonize=no --exit-idle-time=-1 -n -F "$dir/server.pa" --use-pid-file=no --system=no \
  --log-target="file:$dir/server.log" &
pids+=($!)
for _ in $(seq 1 300); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "with-pulse: the private PulseAudio server did not start" >&2; exit 1; }

pactl load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers >/dev/null
pactl load-module module-null-sink sink_name=headset sink_properties=device.description=Headset >/dev/null
pactl set-default-sink speakers
pactl set-default-source speakers.monitor

# The speakers play a steady tone for as long as the command runs.
(sox -q -n -t raw -r 48000 -e signed -b 16 -c 2 - synth 600 sine 440 vol 0.5 |
  pacat --playback -d speakers --format=s16le --rate=48000 --channels=2 --latency-msec=40) 2>/dev/null &
pids+=($!)

status=0
"$@" || status=$?
exit "$status"
