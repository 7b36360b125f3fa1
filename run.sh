#!/usr/bin/env bash
# Installs what building and running the program need and the machine lacks, builds the program
# (with its pictures and data, no tests), and starts Velkora.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
scripts/build.sh velkora
exec build/bin/velkora "$@"
