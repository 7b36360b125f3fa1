#!/usr/bin/env bash
# Installs, from Debian packages, whatever the build, the tests and the program need and the
# machine lacks. Does nothing when all of it is there.
#
#   scripts/install-deps.sh              what the build, the tests and the program need
#   scripts/install-deps.sh sanitizers   that, and clang with its sanitizer and libFuzzer
#                                        runtimes (scripts/sanitize.sh, scripts/fuzz.sh)
#   scripts/install-deps.sh bench        that, and the peer program that
#                                        build/bin/bench_desktop runs
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libfluidsynth-dev libpulse-dev fluid-soundfont-gm fluid-soundfont-gs
  fonts-noto-cjk fonts-noto-core
  xvfb xauth xdotool imagemagick pulseaudio pulseaudio-utils libx11-dev libxcb1-dev libxtst-dev
  python3-mido fluidsynth poppler-utils
  # A print server, a PDF-writing printer's model and Ghostscript, for printing through Qt's
  # print dialog to a real queue (tests/platform/test_print_queue starts a server of its own).
  cups printer-driver-cups-pdf ghostscript
  # PipeWire with its session manager and its PulseAudio service, the other sound server the
  # output plays through (tests/platform/test_pipewire_server starts one of its own).
  pipewire pipewire-bin pipewire-pulse wireplumber
  # The desktop's tools: checking the desktop entry, the MIME and application caches of an
  # installation, and opening a score file as a file manager does (tests/install).
  desktop-file-utils shared-mime-info xdg-utils
)
if [ "${1:-}" = "sanitizers" ]; then
  # clang 14 and its runtimes (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer),
  # llvm for the symbolizer that names the lines of a report.
  packages+=(clang libclang-rt-14-dev llvm)
fi

if [ "${1:-}" = "bench" ]; then
  # bench_desktop: VMPK, to compare with.
  packages+=(vmpk)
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

cannot_install() {
  echo "install-deps: cannot install the Debian packages this needs: ${missing[*]}" >&2
  echo "install-deps: $1; install them by hand (apt-get install ${missing[*]}) and run again." >&2
  exit 1
}

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || cannot_install "not root and no sudo"
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (a second build, the system's own updates) may hold the lock: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=600)
$SUDO "${apt[@]}" update -qq || cannot_install "apt-get update failed"
$SUDO "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" \
  || cannot_install "apt-get install failed"
