#!/usr/bin/env bash
# Starts the standalone program from a build folder, once it exists. Until then, renders
# the demonstration (a chord and a scale) through the Cadenzo engine into a WAV file, once
# the instrument library is built.
set -euo pipefail
build_dir=${1:-build/release}
program="$build_dir/Sampler/SamplerSA/korvix-md-standalone"
if [ -x "$program" ]; then
  exec "$program" "${@:2}"
fi
renderer="$build_dir/platform/cadenzo/cadenzo-render"
instrument=$(find "$build_dir" -name libZelvaneMDEmu.so -type f -print -quit 2>/dev/null || true)
if [ -x "$renderer" ] && [ -n "$instrument" ]; then
  output="$(cd "$build_dir" && pwd)/korvix-md-demo.wav"
  echo "The standalone program is not part of the build yet; rendering the demonstration instead."
  CADENZO_INSTRUMENT_LIBRARY="$instrument" "$renderer" --demo --out "$output" >/dev/null
  echo "Demonstration written to $output"
  exit 0
fi
echo "Everything is built in $build_dir. The standalone program is not part of the build yet, and the"
echo "instrument library is not built yet either, so there is nothing to start or render."
