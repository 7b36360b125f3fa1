#!/usr/bin/env bash
# Installs a build of Velkora, made already, into a prefix as the desktop uses it
# (scripts/install.sh builds, then calls this; the test tests/install calls it on its build):
#
#   scripts/install-build.sh <build folder> <prefix>
#
# The build is configured for the prefix (the desktop entry names the program by its path there)
# and installed with its programs stripped of their debugging information; then the desktop's
# caches in the prefix are brought up to date: the MIME database (update-mime-database), the
# applications' MIME cache (update-desktop-database) and the icon cache (gtk-update-icon-cache,
# where it is installed). It leaves in the prefix the list of what it put there, by which
# scripts/uninstall.sh removes it. Last, it says whether the desktop reads the prefix.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <build folder> <prefix>" >&2
  exit 2
fi
build=$(realpath -m -- "$1")
prefix=$(realpath -m -- "$2")
cd "$(dirname "$0")/.."
if [ ! -f "$build/CMakeCache.txt" ] || [ ! -f "$build/cmake_install.cmake" ]; then
  echo "install: $build is not a build folder (scripts/build.sh makes one)" >&2
  exit 2
fi
share="$prefix/share"
# CMake reads a prefix into its install script unescaped: a " breaks the script, a \ turns
# into /, a ; cuts the path in two and ${...} or $ENV{...} is put in its value, so that the
# program would land in another folder than the one asked for. Such a prefix is refused,
# before the build is configured for it.
if [[ $prefix == *[\"\\\;]* || $prefix =~ \$[A-Za-z]*\{ ]]; then
  echo "install: CMake cannot install into $prefix: choose a folder whose path holds no \", \\, ; or \${" >&2
  exit 2
fi

# What the install puts into the prefix, kept there beside the program's data so that
# scripts/uninstall.sh removes it even once the build folder is gone or installed elsewhere
# (the build's own install_manifest.txt names the last install only). One path a line: every
# file CMake installed, the caches' files that were not there before, and every folder the
# install made, written with a trailing /. A second install into the prefix adds to the list.
record="$share/velkora/install_manifest.txt"

folders() {
  if [ -d "$prefix" ]; then find "$prefix" -xdev -mindepth 1 -type d; fi | LC_ALL=C sort
}
cache_files() {
  {
    # Everything in the MIME database but its packages is made by update-mime-database.
    if [ -d "$share/mime" ]; then
      find "$share/mime" -type f | P="$share/mime/packages/" awk 'index($0, ENVIRON["P"]) != 1'
    fi
    for f in "$share/applications/mimeinfo.cache" "$share/icons/hicolor/icon-theme.cache"; do
      if [ -f "$f" ]; then echo "$f"; fi
    done
  } | LC_ALL=C sort
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folders > "$work/folders-before"
cache_files > "$work/caches-before"

cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" > /dev/null
cmake --install "$build" --strip

update-mime-database "$share/mime"
update-desktop-database "$share/applications"
if command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache --force --ignore-theme-index --quiet "$share/icons/hicolor"
fi

mkdir -p "$(dirname "$record")"
cache_files | LC_ALL=C comm -13 "$work/caches-before" - > "$work/new-caches"
{ cat "$build/install_manifest.txt"; echo; cat "$work/new-caches"; echo "$record"; } \
  | grep -v '^$' > "$work/files"
# The folders made are those, new since the install began, that hold what it wrote.
while IFS= read -r f; do
  d=${f%/*}
  while [ "${#d}" -gt "${#prefix}" ]; do
    echo "$d"
    d=${d%/*}
  done
done < "$work/files" | LC_ALL=C sort -u > "$work/holders"
folders | LC_ALL=C comm -13 "$work/folders-before" - | LC_ALL=C comm -12 - "$work/holders" \
  | sed 's|$|/|' > "$work/new-folders"
{
  if [ -f "$record" ]; then cat "$record"; fi
  grep -vxF -- "$record" "$work/files" || true
  cat "$work/new-folders"
} | LC_ALL=C sort -u > "$work/record"
mv -- "$work/record" "$record"

# Whether the desktop reads the prefix: its share among the user's data folder and the
# system's, as the XDG Base Directory Specification says where to look (relative paths are
# ignored, an unset or empty variable takes its default).
among() {
  local dir=$1 list=$2 entry
  local IFS=:
  for entry in $list; do
    case "$entry" in
      /*) if [ "$(realpath -m -- "$entry")" = "$dir" ]; then return 0; fi ;;
    esac
  done
  return 1
}
data_home=${XDG_DATA_HOME:-}
case "$data_home" in /*) ;; *) data_home=$HOME/.local/share ;; esac
data_dirs=${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
if among "$share" "$data_home:$data_dirs"; then
  echo "Velkora is installed in $prefix: the desktop lists it, and opens .note files with it."
else
  echo "Velkora is installed in $prefix, but the desktop does not look in $share: it neither"
  echo "lists Velkora nor opens .note files with it. For it to, set in your desktop session's"
  echo "environment, and log in again:"
  echo "  XDG_DATA_DIRS=$share:$data_dirs"
fi
if ! among "$prefix/bin" "$PATH"; then
  echo "To start it from a terminal by name, put $prefix/bin on your PATH."
fi
