#!/usr/bin/env bash
# Installs, from Debian packages, what is needed and the machine lacks; does nothing when all of
# it is there. apt-get runs through sudo when you are not root.
#
#   scripts/install-deps.sh run          what building the program, running it and installing it
#                                        into a desktop need (./run.sh, scripts/install.sh)
#   scripts/install-deps.sh [tests]      that, and what the tests and the benchmarks need besides:
#                                        X and sound servers, a print server, the tools that drive
#                                        and check the program (./test.sh, .ci/run)
#   scripts/install-deps.sh sanitizers   the tests' set, and clang with its sanitizer and libFuzzer
#                                        runtimes (scripts/sanitize.sh, scripts/fuzz.sh)
#   scripts/install-deps.sh bench        the tests' set, and the peer program that
#                                        build/bin/bench_desktop runs
#   scripts/install-deps.sh --list SET   prints the packages of SET, one a line, installing nothing
set -euo pipefail

# Building and running the program.
run=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt's own dialogs and buttons in Japanese.
  qt6-translations-l10n
  # FluidSynth's and libpulse's headers: the program opens both libraries at run time (their
  # packages come with the headers'); xcb: the program asks the X server for its clock.
  libfluidsynth-dev libpulse-dev libxcb1-dev
  # The instruments' sounds, read at run time.
  fluid-soundfont-gm fluid-soundfont-gs
  # The fonts of the window and of the pictures drawn at build time.
  fonts-noto-cjk fonts-noto-core
  # xdg-open, by which Help opens its page in the browser.
  xdg-utils
  # The desktop's cache tools scripts/install.sh and scripts/uninstall.sh run:
  # update-mime-database, update-desktop-database.
  shared-mime-info desktop-file-utils
)

# What the tests and the benchmarks need besides.
tests=(
  # An X server of the tests' own, driven and looked at (tests/desktop, tests/install,
  # test_x_server_time); X11 and XTest for bench_desktop.
  xvfb xauth xdotool imagemagick libx11-dev libxtst-dev
  # A sound server of the tests' own, recorded (pactl, parec).
  pulseaudio pulseaudio-utils
  # Exported MIDI files read back by other readers; printed PDFs read back.
  python3-mido fluidsynth poppler-utils
  # A print server, a PDF-writing printer's model and Ghostscript, for printing through Qt's
  # print dialog to a real queue (tests/platform/test_print_queue starts a server of its own).
  cups printer-driver-cups-pdf ghostscript
  # PipeWire with its session manager and its PulseAudio service, the other sound server the
  # output plays through (tests/platform/test_pipewire_server starts one of its own).
  pipewire pipewire-bin pipewire-pulse wireplumber
  # gio, which opens a score file as GNOME does, and mimetype, by which xdg-open finds a file's
  # type where no desktop is named (tests/install).
  libglib2.0-bin libfile-mimeinfo-perl
)

list=no
if [ "${1:-}" = "--list" ]; then
  list=yes
  shift
fi
set_name=${1:-tests}
case "$set_name" in
  run) packages=("${run[@]}") ;;
  tests) packages=("${run[@]}" "${tests[@]}") ;;
  # clang 14 and its runtimes (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer),
  # llvm for the symbolizer that names the lines of a report.
  sanitizers) packages=("${run[@]}" "${tests[@]}" clang libclang-rt-14-dev llvm) ;;
  # bench_desktop: VMPK, to compare with.
  bench) packages=("${run[@]}" "${tests[@]}" vmpk) ;;
  *)
    echo "install-deps: no set named '$set_name' (run, tests, sanitizers or bench)" >&2
    exit 2
    ;;
esac

if [ "$list" = yes ]; then
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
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
