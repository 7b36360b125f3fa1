#!/usr/bin/env bash
# Installs, from Debian packages, whatever the build, the tests and the program need and the
# machine lacks. Does nothing when all of it is there.
#
#   scripts/install-deps.sh              what the build, the tests and the program need
#   scripts/install-deps.sh sanitizers   that, and clang with its sanitizer and libFuzzer
#                                        runtimes (scripts/sanitize.sh, scripts/fuzz.sh)
#   scripts/install-deps.sh bench        that, and the sound server and the peer program that
#                                        build/bin/bench_desktop runs
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libfluidsynth-dev fluid-soundfont-gm fluid-soundfont-gs
  fonts-noto-cjk fonts-noto-core
  xvfb xauth libx11-dev libxtst-dev
  python3-mido fluidsynth poppler-utils
)
if [ "${1:-}" = "sanitizers" ]; then
  # clang 14 and its runtimes (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer),
  # llvm for the symbolizer that names the lines of a report.
  packages+=(clang libclang-rt-14-dev llvm)
fi

if [ "${1:-}" = "bench" ]; then
  # bench_desktop: a PulseAudio server with a null sink, and VMPK to compare start-up with.
  packages+=(pulseaudio vmpk)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
