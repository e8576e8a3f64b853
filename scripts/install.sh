#!/usr/bin/env bash
# Installs korvix MD from a build folder, or removes exactly what an install recorded.
#
#   scripts/install.sh install   [options]
#   scripts/install.sh uninstall [options]
#
# An install puts
#   - the Cadenzo engine and the instrument library in BASE/lib and the data folder in
#     BASE/data,
#   - the system-level configurations CONFIG_ROOT/Zelvane/korvix MD/.config ("base_dir":
#     the data folder) and CONFIG_ROOT/Zelvane/Cadenzo/.config ("path": the engine),
#   - the VST 3 bundle korvix-MD.vst3 and the CLAP module korvix-MD.clap in the plug-in
#     folders,
# and lists every file and every folder it created in BASE/install-manifest.txt, which
# the uninstall reads: it deletes those files, then those folders that are empty.
#
# Options (each may instead come from the environment variable in brackets; an empty
# value means the default):
#   --build DIR        build folder to install from [BUILD_DIR]; default build/release
#   --config-root DIR  root of the system-level configurations [CONFIG_ROOT]; default /opt
#   --prefix DIR       base folder [PREFIX]; default CONFIG_ROOT/Zelvane/korvix MD
#   --plugins KIND     "user": ~/.vst3 and ~/.clap; "system": /usr/lib/vst3 and
#                      /usr/lib/clap [PLUGINS]; default "system" as root, else "user"
#   --destdir DIR      stage below DIR; the paths written into the configurations and the
#                      manifest leave it out [DESTDIR]
# The plug-ins read their configurations below /opt only; another configuration root is
# for staging, local folders and tests.
set -euo pipefail

die() {
  echo "install: $*" >&2
  exit 1
}

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

# An absolute form of a path given on the command line.
absolute() {
  case "$1" in
    /*) printf '%s' "$1" ;;
    *) printf '%s/%s' "$PWD" "$1" ;;
  esac
}

# Refuses a path the manifest's one-line entries or the JSON text cannot carry.
check_path() {
  case "$2" in
    *[[:cntrl:]]*) die "$1 must not contain a control character (a line break, a tab, ...): $2" ;;
    *\\*) die "$1 must not contain a backslash (cmake takes it for a folder separator): $2" ;;
  esac
}

action=${1:-}
[ $# -gt 0 ] && shift
case "$action" in
  install | uninstall) ;;
  -h | --help | "") usage ;;
  *) die "unknown action '$action' (install or uninstall)" ;;
esac

build_dir=${BUILD_DIR:-}
prefix=${PREFIX:-}
config_root=${CONFIG_ROOT:-}
plugins=${PLUGINS:-}
destdir=${DESTDIR:-}
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || die "option $1 needs a value"
  case "$1" in
    --build) build_dir=$2 ;;
    --prefix) prefix=$2 ;;
    --config-root) config_root=$2 ;;
    --plugins) plugins=$2 ;;
    --destdir) destdir=$2 ;;
    *) die "unknown option $1" ;;
  esac
  shift 2
done

build_dir=$(absolute "${build_dir:-build/release}")
config_root=$(absolute "${config_root:-/opt}")
prefix=$(absolute "${prefix:-$config_root/Zelvane/korvix MD}")
[ -z "$destdir" ] || destdir=$(absolute "$destdir")
if [ -z "$plugins" ]; then
  if [ "$(id -u)" -eq 0 ]; then plugins=system; else plugins=user; fi
fi
case "$plugins" in
  user)
    [ -n "${HOME:-}" ] || die "HOME is not set: cannot find the user's plug-in folders"
    vst3_dir=$HOME/.vst3
    clap_dir=$HOME/.clap
    ;;
  system)
    vst3_dir=/usr/lib/vst3
    clap_dir=/usr/lib/clap
    ;;
  *) die "--plugins takes user or system, not '$plugins'" ;;
esac
for option in "build:$build_dir" "prefix:$prefix" "config-root:$config_root" "destdir:$destdir" \
  "plug-in folder:$vst3_dir"; do
  check_path "${option%%:*}" "${option#*:}"
done

product_config="$config_root/Zelvane/korvix MD/.config"
engine_config="$config_root/Zelvane/Cadenzo/.config"
engine_library="$prefix/lib/libcadenzo.so"
data_folder="$prefix/data"
manifest="$prefix/install-manifest.txt"

# Runs a command that writes below a folder: directly when the nearest existing folder
# is writable, else through sudo (the base folder and /opt usually belong to root).
as_writer() {
  local folder=$1
  shift
  while [ ! -e "$folder" ]; do folder=$(dirname "$folder"); done
  if [ -w "$folder" ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "cannot write below $folder: run as root or install sudo"
  fi
}

# The folders between a folder and its nearest existing ancestor, outermost first.
missing_folders() {
  local folder=$1 list=()
  while [ "$folder" != / ] && [ ! -e "$destdir$folder" ]; do
    list=("$folder" "${list[@]}")
    folder=$(dirname "$folder")
  done
  [ ${#list[@]} -eq 0 ] || printf '%s\n' "${list[@]}"
}

# JSON text of a string: quotes escaped (check_path keeps backslashes and control
# characters out).
json_string() {
  printf '"%s"' "${1//\"/\\\"}"
}

uninstall() {
  local target="$destdir$manifest"
  [ -f "$target" ] || die "nothing to uninstall: no manifest at $target"
  local kind path folders=()
  while IFS= read -r line; do
    kind=${line%% *}
    path=$destdir${line#* }
    case "$kind" in
      file) if [ -e "$path" ] || [ -L "$path" ]; then as_writer "$(dirname "$path")" rm -f -- "$path"; fi ;;
      dir) folders=("$path" "${folders[@]}") ;;
      *) die "unreadable manifest line in $target: $line" ;;
    esac
  done <"$target"
  as_writer "$(dirname "$target")" rm -f -- "$target"
  # Innermost first; a folder that now holds something of the user's stays.
  for path in "${folders[@]}"; do
    [ -d "$path" ] || continue
    if [ -n "$(ls -A -- "$path")" ]; then
      echo "install: kept $path: it holds files that were not installed" >&2
    else
      as_writer "$(dirname "$path")" rmdir -- "$path"
    fi
  done
  echo "Uninstalled korvix MD from $prefix"
}

# Installs one component and lists the files it copied, from cmake's report (its own
# list lands in the build folder, which several installs from one build would share).
# Lists what it copied even when it fails part way.
install_component() {
  local component=$1 where=$2 report line file status=0
  report=$(as_writer "$destdir$where" env DESTDIR="$destdir" \
    cmake --install "$build_dir" --component "$component" --prefix "$where" 2>&1) || status=$?
  while IFS= read -r line; do
    case "$line" in
      "-- Installing: "*) file=${line#"-- Installing: "} ;;
      "-- Up-to-date: "*) file=${line#"-- Up-to-date: "} ;;
      *) continue ;;
    esac
    file=${file//\/.\//\/}  # a destination of "." shows as "folder/./file"
    # Folders are listed where they are made (missing_folders).
    if [ -f "$file" ] || [ -L "$file" ]; then echo "file ${file#"$destdir"}"; fi
  done <<<"$report"
  [ "$status" -eq 0 ] || echo "install: cmake could not install the $component files: $report" >&2
  return "$status"
}

# A configuration file of one key, written as one line like the configuration store.
write_config() {
  local file=$1 key=$2 value=$3 text
  text=$(mktemp)
  printf '{"%s":%s}\n' "$key" "$(json_string "$value")" >"$text"
  as_writer "$destdir$file" install -D -m 0644 "$text" "$destdir$file" || {
    rm -f "$text"
    return 1
  }
  rm -f "$text"
  echo "file $file"
}

# Every step of an install, each listing what it made on standard output; stops at the
# first failure.
install_steps() {
  local folder
  for folder in "$prefix/lib" "$data_folder" "$(dirname "$product_config")" "$(dirname "$engine_config")" \
    "$vst3_dir/korvix-MD.vst3/Contents/x86_64-linux" "$clap_dir"; do
    missing_folders "$folder"
  done | awk '!seen[$0]++ { print "dir " $0 }'
  install_component engine "$prefix" &&
    install_component vst3 "$vst3_dir" &&
    install_component clap "$clap_dir" &&
    as_writer "$destdir$data_folder" mkdir -p "$destdir$data_folder" &&
    write_config "$product_config" base_dir "$data_folder" &&
    write_config "$engine_config" path "$engine_library"
}

install_all() {
  [ -f "$build_dir/CMakeCache.txt" ] || die "no build in $build_dir: build it first (make release)"
  local built
  for built in "$build_dir/platform/cadenzo/libcadenzo.so" "$build_dir/emulator/plugin/library/libZelvaneMDEmu.so" \
    "$build_dir/plugins/vst3/korvix-MD.vst3" "$build_dir/plugins/clap/korvix-MD.clap"; do
    [ -e "$built" ] || die "$built is not built yet: build everything first (make release)"
  done
  # A second install replaces the first one whole.
  [ ! -f "$destdir$manifest" ] || uninstall >/dev/null

  local list status=0
  list=$(mktemp)
  install_steps >"$list" || status=$?
  # The manifest is written even after a failed step, so that the failed install can be
  # taken back like a complete one.
  as_writer "$destdir$manifest" install -D -m 0644 "$list" "$destdir$manifest"
  rm -f "$list"
  if [ "$status" -ne 0 ]; then
    uninstall >/dev/null
    die "the install failed; what it had copied is removed again"
  fi

  echo "Installed korvix MD:"
  echo "  engine and instrument library  $prefix/lib"
  echo "  data folder                    $data_folder"
  echo "  configurations                 $product_config"
  echo "                                 $engine_config"
  echo "  VST 3 bundle                   $vst3_dir/korvix-MD.vst3"
  echo "  CLAP module                    $clap_dir/korvix-MD.clap"
  [ -z "$destdir" ] || echo "  (staged below $destdir)"
}

case "$action" in
  install) install_all ;;
  uninstall) uninstall ;;
esac
