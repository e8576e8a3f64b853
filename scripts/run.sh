#!/usr/bin/env bash
# Starts the standalone program from a build folder. The engine and the data folder are
# set up for that build folder alone: the system-level configurations live under
# <build>/local/config (KORVIX_SYSTEM_CONFIG_ROOT) instead of "/opt", and name the build's
# engine library and a data folder <build>/local/data. Without a display that opens (none
# set, or one that does not answer), renders the demonstration (a chord and a scale)
# through the Cadenzo engine into a WAV file instead.
set -euo pipefail
build_dir=$(cd "${1:-build/release}" && pwd)
program="$build_dir/Sampler/SamplerSA/korvix-md-standalone"
engine="$build_dir/platform/cadenzo/libcadenzo.so"
renderer="$build_dir/platform/cadenzo/cadenzo-render"
instrument=$(find "$build_dir" -name libZelvaneMDEmu.so -type f -print -quit 2>/dev/null || true)

# A JSON string of a path: backslashes and quotes escaped.
json_string() { printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')"; }

# One system-level configuration file: <root>/<name>/.config holding one key.
write_configuration() {
  local folder="$1/$2"
  mkdir -p "$folder"
  printf '{%s:%s}\n' "$(json_string "$3")" "$(json_string "$4")" > "$folder/.config"
}

# Why the program could not open its display, or nothing when it can. xdpyinfo (which
# setup.sh installs for running) asks the X server; without it the display is taken as it is.
display_problem() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "DISPLAY is not set"
  elif command -v xdpyinfo >/dev/null 2>&1 && ! timeout 10 xdpyinfo >/dev/null 2>&1; then
    echo "the display $DISPLAY cannot be opened"
  fi
}

problem=$(display_problem)
if [ -n "$problem" ]; then
  echo "No display ($problem): the standalone program needs one, rendering the demonstration instead."
  if [ -x "$renderer" ] && [ -n "$instrument" ]; then
    output="$build_dir/korvix-md-demo.wav"
    CADENZO_INSTRUMENT_LIBRARY="$instrument" "$renderer" --demo --out "$output" >/dev/null
    echo "Demonstration written to $output"
    exit 0
  fi
  echo "The engine or the instrument library is not built in $build_dir, so there is nothing to render."
  exit 1
fi

if [ ! -x "$program" ] || [ ! -f "$engine" ] || [ -z "$instrument" ]; then
  echo "The standalone program, the engine or the instrument library is not built in $build_dir." >&2
  exit 1
fi
local_root="$build_dir/local"
mkdir -p "$local_root/data"
write_configuration "$local_root/config" "Zelvane/Cadenzo" path "$engine"
write_configuration "$local_root/config" "Zelvane/korvix MD" base_dir "$local_root/data"
export KORVIX_SYSTEM_CONFIG_ROOT="$local_root/config"
export CADENZO_INSTRUMENT_LIBRARY="$instrument"
exec "$program" "${@:2}"
