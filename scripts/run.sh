#!/usr/bin/env bash
# Starts the standalone program from a build folder, once it exists.
set -euo pipefail
build_dir=${1:-build/release}
program="$build_dir/Sampler/SamplerSA/korvix-md-standalone"
if [ -x "$program" ]; then
  exec "$program" "${@:2}"
fi
echo "Everything is built in $build_dir. The standalone program is not part of the build yet, so there is nothing to start."
