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
# where it is installed).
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

cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" > /dev/null
cmake --install "$build" --strip

update-mime-database "$share/mime"
update-desktop-database "$share/applications"
if command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache --force --ignore-theme-index --quiet "$share/icons/hicolor"
fi

echo "Velkora is installed in $prefix: the desktop lists it, and opens .note files with it."
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "To start it from a terminal by name, put $prefix/bin on your PATH." ;;
esac
