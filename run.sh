#!/usr/bin/env bash
# Installs what is missing, builds the program (with its pictures and data, no tests), and
# starts Velkora.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh velkora
exec build/bin/velkora "$@"
