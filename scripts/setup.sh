#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   setup.sh run    what building the release and running the program need
#   setup.sh test   that and what the tests need (the default)
# Does nothing when all are present. Run as root, or as a user with sudo: from a
# terminal sudo may ask for the password; without one it must not need to.
set -euo pipefail

purpose=${1:-test}
run_packages=(
  build-essential cmake ninja-build pkg-config
  libbenchmark-dev
  nlohmann-json3-dev libspeexdsp-dev libtinyxml-dev
  zlib1g-dev libminizip-dev libarchive-dev
  portaudio19-dev libportmidi-dev
  libgtkmm-3.0-dev libx11-dev
  zenity x11-utils
)
test_packages=(
  libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-apps sox libsox-fmt-all jackd2 zip
  ardour
)
case "$purpose" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

# One query for all of them; packages dpkg has never heard of are simply not listed.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  if [ -t 0 ]; then as_root=(sudo); else as_root=(sudo -n); fi
  if ! "${as_root[@]}" true; then
    echo "setup: root rights are needed to install: ${missing[*]}" >&2
    echo "setup: run this from a terminal (sudo will ask for your password), or install them first." >&2
    exit 1
  fi
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
# jackd2 asks whether to allow real-time priority; answer without a prompt.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
