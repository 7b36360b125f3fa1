#!/usr/bin/env bash
# Installs what building and running the program need and the machine lacks, builds the program,
# installs it into a prefix and brings the desktop's caches there up to date, so that the desktop
# lists Velkora with its icon and a file manager opens .note files with it
# (scripts/install-build.sh; scripts/uninstall.sh removes it).
#
#   scripts/install.sh            into ~/.local, for you alone
#   scripts/install.sh <prefix>   into that prefix (/usr/local, as root, for every user)
#
# The prefix gets bin/velkora, libexec/velkora/velkora-in-order, share/velkora (the pictures,
# the help, the digits of pi, and the list of what was installed),
# share/applications/velkora.desktop, the MIME type of .note files in share/mime and the icon in
# share/icons/hicolor.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:-$HOME/.local}"

scripts/install-deps.sh run
scripts/build.sh velkora
scripts/install-build.sh build "$prefix"
