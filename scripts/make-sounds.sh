#!/usr/bin/env bash
# Recreates the program's own alarm sounds in resources/Sounds with sox: short, mono, 16-bit, 22050 Hz.
# No dither, so running it again gives the same bytes.
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/resources/Sounds"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fmt=(-r 22050 -b 16 -c 1 -e signed-integer)

# Chime: two bell-like tones a fifth apart, decaying together.
sox -D -n "${fmt[@]}" "$tmp/a.wav" synth 1.2 sine 880 fade q 0.01 1.2 1.1
sox -D -n "${fmt[@]}" "$tmp/b.wav" synth 1.2 sine 1320 fade q 0.01 1.2 0.8
sox -D -m "$tmp/a.wav" "$tmp/b.wav" "${fmt[@]}" "$out/Chime.wav" gain -n -3

# Alarm: short bursts alternating between two pitches.
sox -D -n "${fmt[@]}" "$tmp/high.wav" synth 0.16 square 988 fade q 0.005 0.16 0.02 pad 0 0.04
sox -D -n "${fmt[@]}" "$tmp/low.wav" synth 0.16 square 740 fade q 0.005 0.16 0.02 pad 0 0.04
sox -D "$tmp/high.wav" "$tmp/low.wav" "${fmt[@]}" "$out/Alarm.wav" repeat 3 gain -n -9

# Beep: one plain tone.
sox -D -n "${fmt[@]}" "$out/Beep.wav" synth 0.5 sine 1000 fade q 0.01 0.5 0.05 gain -n -3
